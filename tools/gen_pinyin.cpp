// Copyright (c) Kurmo Rivex developers.
//
// Generates logengine/foundation/PinyinTable.cpp: the GB2312 -> pinyin table
// of the language manager. Every GB2312 hanzi (rows 16 to 87) is decoded with
// iconv and read with ICU's Han-Latin transliteration; the reading is reduced
// to plain letters (tone marks dropped, u-umlaut written v, except in lue and
// nue) and the character is put under that syllable's row. A character whose
// reading is not one of the table's syllables is left out and reported on
// stderr.
//
// The table is generated once and committed; the engine never links ICU.
// Build and run from the repository root:
//
//   g++ -std=c++20 -O2 tools/gen_pinyin.cpp -o /tmp/gen_pinyin $(pkg-config --cflags --libs icu-i18n icu-uc)
//   /tmp/gen_pinyin > logengine/foundation/PinyinTable.cpp
#include <iconv.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uvernum.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The rows in the engine's order: alphabetical, except that tei follows tuo.
// clang-format off
const char* const kSyllables[] = {
    "a", "ai", "an", "ang", "ao", "ba", "bai", "ban", "bang", "bao", "bei", "ben", "beng", "bi", "bian", "biao",
    "bie", "bin", "bing", "bo", "bu", "ca", "cai", "can", "cang", "cao", "ce", "cen", "ceng", "cha", "chai", "chan",
    "chang", "chao", "che", "chen", "cheng", "chi", "chong", "chou", "chu", "chuai", "chuan", "chuang", "chui",
    "chun", "chuo", "ci", "cong", "cou", "cu", "cuan", "cui", "cun", "cuo", "da", "dai", "dan", "dang", "dao", "de",
    "dei", "deng", "di", "dia", "dian", "diao", "die", "ding", "diu", "dong", "dou", "du", "duan", "dui", "dun",
    "duo", "e", "ei", "en", "er", "fa", "fan", "fang", "fei", "fen", "feng", "fo", "fou", "fu", "ga", "gai", "gan",
    "gang", "gao", "ge", "gei", "gen", "geng", "gong", "gou", "gu", "gua", "guai", "guan", "guang", "gui", "gun",
    "guo", "ha", "hai", "han", "hang", "hao", "he", "hei", "hen", "heng", "hong", "hou", "hu", "hua", "huai",
    "huan", "huang", "hui", "hun", "huo", "ji", "jia", "jian", "jiang", "jiao", "jie", "jin", "jing", "jiong",
    "jiu", "ju", "juan", "jue", "jun", "ka", "kai", "kan", "kang", "kao", "ke", "kei", "ken", "keng", "kong", "kou",
    "ku", "kua", "kuai", "kuan", "kuang", "kui", "kun", "kuo", "la", "lai", "lan", "lang", "lao", "le", "lei",
    "leng", "li", "lia", "lian", "liang", "liao", "lie", "lin", "ling", "liu", "lo", "long", "lou", "lu", "luan",
    "lue", "lun", "luo", "lv", "m", "ma", "mai", "man", "mang", "mao", "me", "mei", "men", "meng", "mi", "mian",
    "miao", "mie", "min", "ming", "miu", "mo", "mou", "mu", "n", "na", "nai", "nan", "nang", "nao", "ne", "nei",
    "nen", "neng", "ng", "ni", "nian", "niang", "niao", "nie", "nin", "ning", "niu", "nong", "nou", "nu", "nuan",
    "nue", "nuo", "nv", "o", "ou", "pa", "pai", "pan", "pang", "pao", "pei", "pen", "peng", "pi", "pian", "piao",
    "pie", "pin", "ping", "po", "pou", "pu", "qi", "qia", "qian", "qiang", "qiao", "qie", "qin", "qing", "qiong",
    "qiu", "qu", "quan", "que", "qun", "ran", "rang", "rao", "re", "ren", "reng", "ri", "rong", "rou", "ru", "ruan",
    "rui", "run", "ruo", "sa", "sai", "san", "sang", "sao", "se", "sen", "seng", "sha", "shai", "shan", "shang",
    "shao", "she", "shei", "shen", "sheng", "shi", "shou", "shu", "shua", "shuai", "shuan", "shuang", "shui",
    "shun", "shuo", "si", "song", "sou", "su", "suan", "sui", "sun", "suo", "ta", "tai", "tan", "tang", "tao", "te",
    "teng", "ti", "tian", "tiao", "tie", "ting", "tong", "tou", "tu", "tuan", "tui", "tun", "tuo", "tei", "wa",
    "wai", "wan", "wang", "wei", "wen", "weng", "wo", "wu", "xi", "xia", "xian", "xiang", "xiao", "xie", "xin",
    "xing", "xiong", "xiu", "xu", "xuan", "xue", "xun", "ya", "yan", "yang", "yao", "ye", "yi", "yin", "ying", "yo",
    "yong", "you", "yu", "yuan", "yue", "yun", "za", "zai", "zan", "zang", "zao", "ze", "zei", "zen", "zeng", "zha",
    "zhai", "zhan", "zhang", "zhao", "zhe", "zhei", "zhen", "zheng", "zhi", "zhong", "zhou", "zhu", "zhua",
    "zhuai", "zhuan", "zhuang", "zhui", "zhun", "zhuo", "zi", "zong", "zou", "zu", "zuan", "zui", "zun", "zuo",
};
// clang-format on
constexpr int kRowCount = sizeof(kSyllables) / sizeof(kSyllables[0]);
static_assert(kRowCount == 410);

// One GB2312 character as UTF-8; "" when the code is unassigned.
std::string fn_s_Gb2312ToUtf8(iconv_t cd, unsigned char lead, unsigned char trail) {
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char out[8];
    char* pIn = in;
    char* pOut = out;
    size_t inLeft = 2;
    size_t outLeft = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &pIn, &inLeft, &pOut, &outLeft) == static_cast<size_t>(-1)) return "";
    return std::string(out, pOut);
}

// A Han-Latin reading such as "lǜ" turned into the table's spelling ("lv").
std::string fn_s_PlainSyllable(const icu::UnicodeString& reading, const icu::Normalizer2& nfd) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = nfd.normalize(reading, status);
    if (U_FAILURE(status)) return "";
    std::string plain;
    for (int32_t i = 0; i < decomposed.length(); ++i) {
        char16_t c = decomposed.charAt(i);
        if (c == 0x0308) {  // combining diaeresis: the u before it is u-umlaut
            if (plain.empty() || plain.back() != 'u') return "";
            plain.back() = 'v';
        } else if (c >= 0x0300 && c <= 0x036F) {
            continue;  // tone mark
        } else if (c >= 'A' && c <= 'Z') {
            plain += static_cast<char>(c - 'A' + 'a');
        } else if (c >= 'a' && c <= 'z') {
            plain += static_cast<char>(c);
        } else {
            return "";  // not a Latin reading (no reading known)
        }
    }
    if (plain == "lve") plain = "lue";
    if (plain == "nve") plain = "nue";
    return plain;
}

}  // namespace

int main() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> hanLatin(
        icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "Han-Latin: %s\n", u_errorName(status));
        return 1;
    }
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "NFD: %s\n", u_errorName(status));
        return 1;
    }
    iconv_t cd = iconv_open("UTF-8", "GB2312");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::perror("iconv_open GB2312");
        return 1;
    }

    std::map<std::string, int> rowOf;
    for (int i = 0; i < kRowCount; ++i) rowOf[kSyllables[i]] = i;
    std::vector<std::vector<uint16_t>> rows(kRowCount);
    int total = 0;
    int skipped = 0;
    for (int lead = 0xB0; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            std::string utf8 = fn_s_Gb2312ToUtf8(cd, static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            if (utf8.empty()) continue;
            icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
            hanLatin->transliterate(text);
            std::string syllable = fn_s_PlainSyllable(text, *nfd);
            auto it = rowOf.find(syllable);
            if (it == rowOf.end()) {
                std::string shown;
                text.toUTF8String(shown);
                std::fprintf(stderr, "left out %02X%02X %s: reading \"%s\"\n", lead, trail, utf8.c_str(), shown.c_str());
                ++skipped;
                continue;
            }
            rows[it->second].push_back(static_cast<uint16_t>(lead << 8 | trail));
            ++total;
        }
    }
    iconv_close(cd);

    std::printf("// Copyright (c) Kurmo Rivex developers.\n//\n");
    std::printf("// GENERATED by tools/gen_pinyin.cpp (ICU %s Han-Latin); do not edit.\n", U_ICU_VERSION);
    std::printf("// %d GB2312 characters under %d syllables.\n", total, kRowCount);
    std::printf("#include \"foundation/PinyinTable.h\"\n\n");
    std::printf("// clang-format off\nconst SPinyinRow g_arPinyinTable[kPinyinRowCount] = {\n");
    for (int i = 0; i < kRowCount; ++i) {
        std::printf("    {\"%s\",", kSyllables[i]);
        if (rows[i].empty()) std::printf(" \"\"");
        for (size_t j = 0; j < rows[i].size(); ++j) {
            if (j % 16 == 0) std::printf("\n        \"");
            std::printf("\\x%02X\\x%02X", rows[i][j] >> 8, rows[i][j] & 0xFF);
            if (j % 16 == 15 || j + 1 == rows[i].size()) std::printf("\"");
        }
        std::printf("},\n");
    }
    std::printf("};\n// clang-format on\n");
    std::fprintf(stderr, "%d characters, %d left out\n", total, skipped);
    return 0;
}
