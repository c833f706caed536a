// Copyright (c) Kurmo Rivex developers.
//
// The stored form of passwords in configuration and schedule files: a
// repeating-key XOR of the password bytes with the key (the account's user
// name), written as two lower-case hex digits per byte. The form is shared
// with files written by earlier versions and must not change. This hides a
// password from a casual look; it is not encryption. Pure functions,
// thread-safe.
#pragma once

#include <string>

// The stored form of text: 2 * text.size() lower-case hex digits. An empty
// key returns text unchanged (stored in clear).
std::string fn_s_EncryptPassword(const std::string& text, const std::string& key);

// text back from its stored form; every byte value round-trips. Hex digits
// of either case are read; any other character counts as 0. An empty key or
// empty stored text returns stored unchanged; an odd length also does, after
// an "ERROR!" line.
std::string fn_s_DecryptPassword(const std::string& stored, const std::string& key);
