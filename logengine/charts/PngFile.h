// Copyright (c) Kurmo Rivex developers.
//
// Writing an image held as Cairo RGB24 pixels (one native-endian 32-bit
// word 0x00RRGGBB per pixel) to a PNG file: 8-bit palette indexes when
// the image has at most 256 colours, else 24-bit RGB; unfiltered rows
// (charts are flat colour), deflated whole into one IDAT chunk by a pass
// over the bytes (at each byte the longest copy of the byte, pixel or row
// before, Huffman codes of the image's own). The file is replaced
// atomically: "<path>.tmp" is written, flushed and checked, then renamed
// over path; on any failure it is removed. Both are reached from path's
// folder opened once (NoFollow.h's CEntryAt), and a link at either name is
// replaced, never read or written through.
//
// A file that already holds the image (as this writer writes it) is kept:
// it is read and inflated instead, which costs less than deflating.
//
// Thread-safety: any thread; distinct paths do not interfere. Each thread
// keeps its decompressor and row buffers (about 2 MB for a chart) for its
// next image until it ends.
#pragma once

#include <cstdint>
#include <string>

// pixels: height rows of stride bytes, width pixels used in each.
// True when path holds the image. False, with the reason (naming the file)
// in *error, when an argument is bad or a write, close or rename fails.
bool fn_b_WriteRGB24Png(const std::string& path, const uint8_t* pixels, int32_t stride, int32_t width,
                        int32_t height, std::string* error);
