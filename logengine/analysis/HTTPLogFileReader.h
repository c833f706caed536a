// Copyright (c) Kurmo Rivex developers.
//
// CHTTPLogFileReader: the log file reader for the text logs of web servers.
// It adds what depends on the log format: detecting the format of a file,
// building the field order (the ELogFileFieldType of each field of a line)
// and passing over comment lines, which in the W3C extended format also
// carry the field list ("#Fields:", which may change midway through a file).
//
// The field-order rules are also free functions so that they can be used
// and checked without a file.
//
// Failures write one "ERROR!" line and give false; nothing throws.
// Not thread-safe (see LogFileReader.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/LogFileReader.h"
#include "foundation/KContainers.h"

// The fixed field order of format 3 (also W3C without "#Fields:"), 4 or 5;
// false (order emptied) for any other format.
bool fn_b_GetFixedFieldOrder(int32_t format, kvector<int32_t>& order);

// The field order of an Apache log from the detection tokens of one of its
// data lines (the shapes: common, combined, a leading virtual host, the
// 11-token line with a host after the bytes). Fewer than 7 tokens give an
// empty order. False (order emptied) when a line of 9 or more tokens has no
// bracketed date as token 3 or 4.
bool fn_b_BuildApacheFieldOrder(const kvector<std::string>& tokens, kvector<int32_t>& order);

// The type of a W3C field name, compared without ASCII case ("c-ip" 0,
// "date" 14 ...); -1 for a name the reader does not use.
int32_t fn_i_GetW3CFieldType(std::string_view name);

// The field order from the names after "#Fields:" in [p, limit): names end
// at a space or a line end; a name cut by the limit or a NUL is dropped.
// False when no name is found.
bool fn_b_ParseW3CFieldNames(const char* p, const char* limit, kvector<int32_t>& order);

// The field order of a custom format text ("%h %l %u %t \"%r\" %>s %b"):
// one entry per directive; %{Referer}i, %{User-Agent}i and %{Cookie}i name
// their fields, other %{...} names add nothing; with %D anywhere, %T
// becomes -1 so that the microseconds decide the time taken.
void fn_v_BuildCustomFieldOrder(const std::string& format, kvector<int32_t>& order);

class CHTTPLogFileReader : public CLogFileReader {
public:
    CHTTPLogFileReader() = default;
    ~CHTTPLogFileReader() override;

    // The format of the open file: 2 when its first 64 KiB hold "#fields:"
    // or "internet information serv" (any case); 1 for a file of one line;
    // otherwise 3 when the first token of its third line (comments passed)
    // ends with ",", else 1.
    bool mfn_b_CheckLogFileFormat(ELogFileFormat& format) override;
    // The field order of m_iDetectedFormat.
    bool mfn_b_BuildFieldArray() override;
    // Passes comment lines; a "#Fields:" line replaces the field order (and
    // the date order, when it is detected) from there on.
    bool mfn_b_SkipComments(char*& cursor) override;

    bool mfn_b_BuildFieldArrayFromApacheLogFile();
    // From the first "#fields:" within 64 KiB of the cursor; the fixed IIS
    // order when there is none.
    bool mfn_b_BuildFieldArrayFromIISLogFile();
    // From the configured custom format text; always true.
    bool mfn_b_BuildFieldArrayFromCustomFormat();
};
