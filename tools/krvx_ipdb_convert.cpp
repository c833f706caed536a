// Copyright (c) Kurmo Rivex developers.
//
// krvx_ipdb_convert: writes the IP data file "rvxman.dll" and its IPv6 table
// "rvxman.dll.v6" from IP-range CSV files (see IPDBConvert.h), e.g. those of the npm package
// @ip-location-db/geo-whois-asn-country (NRO data, CC BY 4.0):
//
//   krvx_ipdb_convert -o rvxman.dll geo-whois-asn-country-ipv4.csv
//       geo-whois-asn-country-ipv6.csv
//
// Prints a one-line summary; exit code 0 on success, 1 on failure, 2 on a
// usage error.
#include <cstdio>
#include <cstring>
#include <string>

#include "IPDBConvert.h"

int main(int argc, char** argv) {
    std::string output;
    CIPDBConverter converter;
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
            continue;
        }
        ++inputs;
        if (!converter.mfn_b_AddCsvFile(argv[i])) {
            std::fprintf(stderr, "krvx_ipdb_convert: %s\n", converter.m_sError.c_str());
            return 1;
        }
    }
    if (output.empty() || inputs == 0) {
        std::fprintf(stderr, "usage: krvx_ipdb_convert -o rvxman.dll file.csv [file.csv ...]\n");
        return 2;
    }
    if (converter.m_i64IPv4Rows == 0) {
        std::fprintf(stderr, "krvx_ipdb_convert: no IPv4 rows found\n");
        return 1;
    }
    if (!converter.mfn_b_Write(output)) {
        std::fprintf(stderr, "krvx_ipdb_convert: %s\n", converter.m_sError.c_str());
        return 1;
    }
    std::string unknown;
    for (const std::string& code : converter.m_unknownCodes) unknown += " " + code;
    std::printf("krvx_ipdb_convert: %s: %lld IPv4 rows (%lld with codes read as Unknown:%s), %lld IPv6 rows "
                "(into %s.v6), %lld lines not understood\n",
                output.c_str(), static_cast<long long>(converter.m_i64IPv4Rows),
                static_cast<long long>(converter.m_i64UnknownCodeRows), unknown.empty() ? " none" : unknown.c_str(),
                static_cast<long long>(converter.m_i64IPv6Rows), output.c_str(),
                static_cast<long long>(converter.m_i64BadRows));
    return 0;
}
