// Copyright (c) Kurmo Rivex developers.
//
// The MD5 steps of RFC 1321, used to fingerprint the first bytes of a log
// file. Pure functions over a caller-owned context; thread-safe.
#pragma once

#include <cstdint>
#include <string>

struct MD5_CTX {
    uint32_t state[4];
    uint32_t count[2];  // bit count, low word first
    unsigned char buffer[64];
};

void fn_v_MD5Init(MD5_CTX& context);
void fn_v_MD5Update(MD5_CTX& context, const unsigned char* input, uint32_t length);
void fn_v_MD5Final(unsigned char digest[16], MD5_CTX& context);
void fn_v_MD5Transform(uint32_t state[4], const unsigned char block[64]);
