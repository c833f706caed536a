// Copyright (c) Kurmo Rivex developers.
//
// Generates the tree images of the "General" report template
// (Template/General/ftv2*.gif): the folder and page icons and the line and
// junction pieces the left menu draws beside each entry. Each picture is
// drawn below as text, 16 x 22 pixels, one character per pixel, and written
// as a GIF89a with a transparent background.
//
// The images are generated once and committed. Build and run from the
// repository root:
//
//   g++ -std=c++20 -O2 tools/gen_tree_images.cpp -o /tmp/gen_tree_images
//   /tmp/gen_tree_images Template/General/
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Turns text drawings into complete GIF files, one per entry of the picture table. main walks that
// table and hands each entry to fn_b_WritePicture, which maps characters to palette indices,
// builds the whole file in memory and saves it in one write. The pixel indices pass through
// fn_s_EncodePixels, which emits them as literal LZW codes through CBitWriter and cuts the bytes
// into GIF sub-blocks. Palette size, LZW code size and the header's colour table flag all describe
// the same 8 colours, so they have to change together.
constexpr int kWidth = 16;
constexpr int kHeight = 22;

// Palette: '.' transparent, '#' line grey, 'o' outline, 'y' folder face,
// 'Y' folder shade, 'w' paper, 'b' box edge, 'k' box sign.
// clang-format off
struct CColour { char m_cKey; uint8_t r, g, b; };
// A colour's position here is the pixel value stored in the file. '.' has to stay first because
// the graphic control block makes index 0 transparent. 'w' has the same RGB but its own index, 5,
// so paper stays opaque white.
constexpr CColour kPalette[8] = {
    {'.', 255, 255, 255}, {'#', 160, 160, 160}, {'o', 120,  90,  20}, {'y', 250, 205,  90},
    {'Y', 225, 170,  50}, {'w', 255, 255, 255}, {'b', 128, 128, 128}, {'k',  40,  40,  40},
};

// List all kHeight rows for each picture: an omitted one would be a null pointer, and the width
// check builds a std::string from every row.
struct CPicture { const char* m_pName; const char* m_pRows[kHeight]; };

// The line pieces share one geometry so that images stacked or set side by side join up: the
// vertical line is in column 7 and the branch to the right in row 11, both counted from 0. A line
// runs to the top or bottom edge only where it continues into the neighbouring entry, so the
// "last" pieces are blank below the junction and the "first" one is blank above it.
const CPicture kPictures[] = {
    {"ftv2blank.gif", {
        "................", "................", "................", "................", "................",
        "................", "................", "................", "................", "................",
        "................", "................", "................", "................", "................",
        "................", "................", "................", "................", "................",
        "................", "................"}},
    {"ftv2vertline.gif", {
        ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........"}},
    {"ftv2node.gif", {
        ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#########", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........"}},
    {"ftv2lastnode.gif", {
        ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#########", "................", "................", "................",
        "................", "................", "................", "................", "................",
        "................", "................"}},
    {"ftv2mnode.gif", {
        ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........", "...bbbbbbbbb....", "...bwwwwwwwb....", "...bwwwwwwwb....",
        "...bwwwwwwwb....", "...bwkkkkkwb####", "...bwwwwwwwb....", "...bwwwwwwwb....", "...bwwwwwwwb....",
        "...bbbbbbbbb....", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........"}},
    {"ftv2mlastnode.gif", {
        ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........", "...bbbbbbbbb....", "...bwwwwwwwb....", "...bwwwwwwwb....",
        "...bwwwwwwwb....", "...bwkkkkkwb####", "...bwwwwwwwb....", "...bwwwwwwwb....", "...bwwwwwwwb....",
        "...bbbbbbbbb....", "................", "................", "................", "................",
        "................", "................"}},
    {"ftv2mfirstnode.gif", {
        "................", "................", "................", "................", "................",
        "................", "................", "...bbbbbbbbb....", "...bwwwwwwwb....", "...bwwwwwwwb....",
        "...bwwwwwwwb....", "...bwkkkkkwb####", "...bwwwwwwwb....", "...bwwwwwwwb....", "...bwwwwwwwb....",
        "...bbbbbbbbb....", ".......#........", ".......#........", ".......#........", ".......#........",
        ".......#........", ".......#........"}},
    {"ftv2folderopen.gif", {
        "................", "................", "................", "................", "................",
        ".ooooo..........", "oyyyyyo.........", "oyyyyyyooooooo..", "oyyyyyyyyyyyyo..", "oyyyoooooooooooo",
        "oyyoYYYYYYYYYYYo", "oyyoYYYYYYYYYYo.", "oyoYYYYYYYYYYYo.", "oyoYYYYYYYYYYo..", "ooYYYYYYYYYYYo..",
        "ooYYYYYYYYYYYo..", "oooooooooooooo..", "................", "................", "................",
        "................", "................"}},
    {"ftv2doc.gif", {
        "................", "................", "................", "...oooooooo.....", "...owwwwwwoo....",
        "...owwwwwwowo...", "...owkkkkwoooo..", "...owwwwwwwwwo..", "...owkkkkkkkwo..", "...owwwwwwwwwo..",
        "...owkkkkkkwwo..", "...owwwwwwwwwo..", "...owkkkkkkkwo..", "...owwwwwwwwwo..", "...owkkkkkwwwo..",
        "...owwwwwwwwwo..", "...owwwwwwwwwo..", "...ooooooooooo..", "................", "................",
        "................", "................"}},
};
// clang-format on

void fn_v_Put16(std::string& out, int value) {
    // GIF stores 16-bit numbers low byte first: a height of 22 becomes 0x16 0x00. Bits above the
    // sixteenth are dropped.
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

// Packs LZW codes of codeBits bits each, least significant bit first.
class CBitWriter {
public:
    // A code must fit in codeBits, or its extra bits would be ORed into the place of the next
    // code. With 4-bit codes, 8 followed by 1 gives the single byte 0x18.
    void mfn_v_Write(int code, int codeBits) {
        m_uBuffer |= static_cast<uint32_t>(code) << m_iBits;
        m_iBits += codeBits;
        // Leaves at most 7 bits pending, so the next code always starts low in the 32-bit buffer
        // and has ample room.
        while (m_iBits >= 8) {
            m_sBytes += static_cast<char>(m_uBuffer & 0xff);
            m_uBuffer >>= 8;
            m_iBits -= 8;
        }
    }
    // Call once, after the last code: the pending bits are not cleared, so another call would
    // append them again. A partial last byte is filled up with zero bits.
    std::string mfn_s_Finish() {
        if (m_iBits > 0) m_sBytes += static_cast<char>(m_uBuffer & 0xff);
        return m_sBytes;
    }

private:
    std::string m_sBytes;
    uint32_t m_uBuffer = 0;
    int m_iBits = 0;
};

// Image data without compression: a clear code before every few pixels
// keeps the decoder's table, and so the code width, from growing.
std::string fn_s_EncodePixels(const std::vector<int>& pixels) {
    // Three bits cover the palette indices 0 to 7. The format then fixes the clear code as 8 and
    // the end code as 9, which takes 4 bits per code.
    constexpr int kMinCodeSize = 3;
    constexpr int kClear = 1 << kMinCodeSize;
    constexpr int kEnd = kClear + 1;
    constexpr int kCodeBits = kMinCodeSize + 1;
    // After a clear the decoder's next free entry is 10, and each pixel but the first adds one.
    // Six pixels fill 10 to 14; a seventh would fill 15 and make the decoder read 5-bit codes from
    // then on, while this writer stays at 4.
    constexpr int kRun = kClear - 2;
    CBitWriter bits;
    for (size_t i = 0; i < pixels.size(); ++i) {
        // True at pixel 0 as well, so the stream opens with a clear code.
        if (i % kRun == 0) bits.mfn_v_Write(kClear, kCodeBits);
        bits.mfn_v_Write(pixels[i], kCodeBits);
    }
    bits.mfn_v_Write(kEnd, kCodeBits);
    const std::string data = bits.mfn_s_Finish();

    std::string out(1, static_cast<char>(kMinCodeSize));
    // A sub-block's length is a single byte, hence the limit of 255. The 352 pixels, 59 clear
    // codes and one end code make 412 codes, or 206 bytes, so these pictures need just one block.
    for (size_t pos = 0; pos < data.size(); pos += 255) {
        const std::string block = data.substr(pos, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    // A block of length zero ends the image data.
    out += '\0';
    return out;
}

// Checks and converts the whole drawing before opening the file, so a mistake in a drawing leaves
// an existing image untouched. Returns false after a bad row, an unknown character or a failed
// open, write or close.
bool fn_b_WritePicture(const CPicture& picture, const std::string& folder) {
    std::vector<int> pixels;
    for (const char* row : picture.m_pRows) {
        if (std::string(row).size() != kWidth) {
            fprintf(stderr, "%s: a row is not %d pixels wide\n", picture.m_pName, kWidth);
            return false;
        }
        // Pixels are collected left to right and top to bottom, the order a non-interlaced GIF
        // expects.
        for (int x = 0; x < kWidth; ++x) {
            int index = -1;
            for (int c = 0; c < 8; ++c)
                if (kPalette[c].m_cKey == row[x]) index = c;
            if (index < 0) {
                fprintf(stderr, "%s: unknown colour '%c'\n", picture.m_pName, row[x]);
                return false;
            }
            pixels.push_back(index);
        }
    }
    std::string gif = "GIF89a";
    fn_v_Put16(gif, kWidth);
    fn_v_Put16(gif, kHeight);
    // 0xf2 is binary 1 111 0 010: a global table is present, and the low three bits, 2, give its
    // size as 2^(2+1) = 8 entries. kPalette must supply exactly that many.
    gif += static_cast<char>(0xf2);  // global table of 8 colours
    gif += '\0';                     // background colour
    gif += '\0';                     // aspect ratio
    for (const CColour& colour : kPalette) {
        gif += static_cast<char>(colour.r);
        gif += static_cast<char>(colour.g);
        gif += static_cast<char>(colour.b);
    }
    gif += "\x21\xf9\x04\x01";  // graphic control: colour 0 transparent
    // Two bytes of delay, the transparent index 0 and the block terminator. The explicit length is
    // needed because a plain literal would end at its first zero byte.
    gif += std::string("\0\0\0\0", 4);
    gif += ',';
    // The image sits at left 0, top 0 and covers the whole canvas.
    fn_v_Put16(gif, 0);
    fn_v_Put16(gif, 0);
    fn_v_Put16(gif, kWidth);
    fn_v_Put16(gif, kHeight);
    // No flags set: no local colour table, so the global one applies, and no interlacing.
    gif += '\0';
    gif += fn_s_EncodePixels(pixels);
    gif += ';';

    const std::string path = folder + picture.m_pName;
    // Binary mode keeps bytes equal to a newline from being translated on platforms that do so.
    // The folder must already exist, as fopen does not create it.
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        perror(path.c_str());
        return false;
    }
    const bool ok = fwrite(gif.data(), 1, gif.size(), file) == gif.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, since buffered data may reach the disk only then.
    return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <template folder/>\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    // The file name is appended directly, so the separator must be there. An empty argument is
    // left alone and means the current directory; a slash would turn it into the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // Stops at the first failure with exit code 1; pictures written before it remain.
    for (const CPicture& picture : kPictures)
        if (!fn_b_WritePicture(picture, folder)) return 1;
    return 0;
}
