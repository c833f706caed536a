// Copyright (c) Kurmo Rivex developers.
//
// The HTTP status and Windows error-number tables behind fn_s_GetHttpStatusDesc
// and fn_s_GetErrorMessage (declared in HtmlUtil.h).
#include <climits>
#include <cstdlib>
#include <string>

#include "foundation/HtmlUtil.h"

namespace {

// Finds fixed English texts for HTTP statuses and Windows error numbers by walking two constant
// tables from the top. Both lookups take the number as text and read it with strtol, so leading
// blanks and trailing characters do no harm, and text without a number counts as 0, which no row
// has. A status is first split into code and sub-status; a row matching both wins over the code's
// plain row, which this value marks. An unknown number gives an empty string, not an error.
constexpr int kAnySub = -1;

// One text for a code and sub-status pair. The lookup does not depend on the order of a code's
// rows, since it remembers the plain row and goes on looking for an exact one. A code and
// sub-status should appear only once: of two equal sub-status rows the first would win, of two
// plain rows the last.
struct SHttpStatusRow {
    int code;
    int sub;  // kAnySub: the code's plain row
    // Must not be null, since the lookup builds a std::string straight from it.
    const char* text;
};

// clang-format off
constexpr SHttpStatusRow kHttpStatus[] = {
    {400, kAnySub, "Bad Request"},
    {401, 1, "Unauthorized: Access is denied due to invalid credentials"},
    {401, 2, "Unauthorized: Access is denied due to server configuration favoring an alternate authentication method"},
    {401, 3, "Unauthorized: Access is denied due to an ACL set on the requested resource"},
    {401, 4, "Unauthorized: Authorization failed by a filter installed on the Web server"},
    {401, 5, "Unauthorized: Authorization failed by an ISAPI/CGI application"},
    {401, 6, "Unauthorized: Access denied by URL authorization policy on the Web server"},
    {401, 7, "Forbidden: Access is denied"},
    {401, 8, ""},
    {401, kAnySub, "Unauthorized"},
    {402, kAnySub, "Payment Required"},
    {403, 1, "Forbidden: Execute access is denied"},
    {403, 2, "Forbidden: Read access is denied"},
    {403, 3, "Forbidden: Write access is denied"},
    {403, 4, "Forbidden: SSL is required to view this resource"},
    {403, 5, "Forbidden: SSL 128 is required to view this resource"},
    {403, 6, "Forbidden: IP address of the client has been rejected"},
    {403, 7, "Forbidden: SSL client certificate is required"},
    {403, 8, "Forbidden: DNS name of the client is rejected"},
    {403, 9, "Forbidden: Too many clients are trying to connect to the Web serve"},
    {403, 10, "Forbidden: Web server is configured to deny Execute access"},
    {403, 11, "Forbidden: Password has been changed"},
    {403, 12, "Forbidden: Client certificate is denied access by the server certificate mapper"},
    {403, 13, "Forbidden: Client certificate has been revoked on the Web server"},
    {403, 14, "Forbidden: Directory listing is denied on the Web server"},
    {403, 15, "Forbidden: Client access licenses have exceeded limits on the Web server"},
    {403, 16, "Forbidden: Client certificate is ill-formed or is not trusted by the Web server"},
    {403, 17, "Forbidden: Client certificate has expired or is not yet valid"},
    {403, 18, "Forbidden: Cannot execute requested URL in the current application pool"},
    {403, 19, "Forbidden: Cannot execute CGIs for the client in this application pool"},
    {403, 20, "Forbidden: Passport logon failed."},
    {403, kAnySub, "Forbidden"},
    {404, 1, "File or directory not found: Web site not accessible on the requested port"},
    {404, 2, "File or directory not found: Lockdown policy prevents this request"},
    {404, 3, "File or directory not found: MIME map policy prevents this request"},
    {404, kAnySub, "Not Found"},
    {405, kAnySub, "Method Not Allowed"},
    {406, kAnySub, "Not Acceptable"},
    {407, kAnySub, "Proxy Authentication Required"},
    {408, kAnySub, "Request Time-out"},
    {409, kAnySub, "Conflict"},
    {410, kAnySub, "Gone"},
    {411, kAnySub, "Length Required"},
    {412, kAnySub, "Precondition Failed"},
    {413, kAnySub, "Request Entity Too Large"},
    {414, kAnySub, "Request-URI Too Large"},
    {415, kAnySub, "Unsupported Media Type"},
    {416, kAnySub, "Requested Range Not Satisfiable"},
    {417, kAnySub, "Expectation Failed"},
    {423, kAnySub, "Locked Error"},
    {500, 11, "Server error: Application is shutting down on the Web server"},
    {500, 12, "Server error: Application is busy restarting on the Web server"},
    {500, 13, "Server error: Web server is too busy"},
    {500, 14, "Server error: Invalid application configuration on the server"},
    {500, 15, "Server error: Direct requests for GLOBAL.ASA are not allowed"},
    {500, 16, "Server error: UNC authorization credentials incorrect"},
    {500, 17, "Server error: URL authorization store cannot be found"},
    {500, 18, "Server error: URL authorization store cannot be opened"},
    {500, 19, "Server error: Data for this file is configured improperly in the metabase"},
    {500, 20, "Server error: URL authorization scope cannot be found"},
    {500, kAnySub, "Internal Server Error"},
    {501, kAnySub, "Not Implemented"},
    {502, kAnySub, "Bad Gateway"},
    {503, kAnySub, "Service Unavailable"},
    {504, kAnySub, "Gateway Time-out"},
    {505, kAnySub, "HTTP Version not supported"},
};

// One message, stored without its line end, which fn_s_GetErrorMessage adds. The rows are searched
// one by one, so their order carries no meaning.
struct SSystemErrorRow {
    // long, the type strtol returns, so the lookup compares the values without narrowing them.
    long code;
    const char* text;
};

// The system's message texts of the error numbers that web-server logs
// carry (the win32-status field), in English.
constexpr SSystemErrorRow kSystemErrors[] = {
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough storage is available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough storage is available to complete this operation."},
    {21, "The device is not ready."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {59, "An unexpected network error occurred."},
    {64, "The specified network name is no longer available."},
    {67, "The network name cannot be found."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {232, "The pipe is being closed."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {997, "Overlapped I/O operation is in progress."},
    {1168, "Element not found."},
    {1229, "An operation was attempted on a nonexistent network connection."},
    {1231, "The network location cannot be reached. For information about network troubleshooting, see Windows Help."},
    {1234, "No service is operating at the destination network endpoint on the remote system."},
    {1235, "The request was aborted."},
    {1236, "The network connection was aborted by the local system."},
    {1326, "The user name or password is incorrect."},
    {1450, "Insufficient system resources exist to complete the requested service."},
    {1460, "This operation returned because the timeout period expired."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10060, "A connection attempt failed because the connected party did not properly respond after a period of time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10065, "A socket operation was attempted to an unreachable host."},
};
// clang-format on

// A decimal number the way atoi reads one: leading blanks, a sign, digits;
// 0 when there are none. Clamped to int.
int fn_i_ReadInt(const std::string& text) {
    // Reading stops at the first character that is not a digit: "404abc" gives 404. A number too
    // large for long comes back as the largest or smallest long.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Matters where long is wider than int. A bare cast would typically keep only the low 32 bits,
    // and 4294967700 (2^32 + 404) would then pass for 404; clamped, it matches no row.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

// Works in three steps: split the text at a dot in fourth place, fall back to reading the whole
// text as a code, then scan the table for the best row.
std::string fn_s_GetHttpStatusDesc(const std::string& status) {
    int code = 0;
    // No row has sub-status 0, so 0 means "none given": "404" and "404.0" both end at the plain
    // row.
    int sub = 0;
    // Asks for exactly three characters before the dot and at least one after it. "401." is too
    // short and takes the fallback below, which still reads 401 because strtol stops at the dot.
    if (status.size() > 4 && status[3] == '.') {
        code = fn_i_ReadInt(status.substr(0, 3));
        // A sub-status that is not a number, as in "401.x", becomes 0 and so leads to the plain
        // text.
        sub = fn_i_ReadInt(status.substr(4));
    }
    // Taken when the text was not split, or when its first three characters held no positive
    // number. sub is set back to 0 so that a number after the dot of a rejected split has no
    // effect.
    if (code <= 0) {
        code = fn_i_ReadInt(status);
        sub = 0;
    }
    // Stays null until the code's plain row is met, which tells an unknown code from a known one.
    const char* plain = nullptr;
    for (const SHttpStatusRow& row : kHttpStatus) {
        if (row.code != code) continue;
        // An exact row ends the search at once, and its text is returned as it stands, without
        // falling back to the plain one. "401.1" stops at the first 401 row.
        if (row.sub == sub) return row.text;
        // Only remembered, because an exact row may still follow. For "404.7" none does, so the
        // result is "Not Found".
        if (row.sub == kAnySub) plain = row.text;
    }
    // The null test must come before the conversion, as building a std::string from a null pointer
    // is undefined. "418" has no row and gives "".
    return plain != nullptr ? plain : std::string();
}

std::string fn_s_GetErrorMessage(const std::string& code) {
    // Does not go through fn_i_ReadInt: the rows hold long, so no clamping is needed, and an
    // out-of-range number simply matches none of them.
    const long value = std::strtol(code.c_str(), nullptr, 10);
    // 0 is the Windows code for success and has no message. A field without a number, such as the
    // "-" that logs write for an empty value, also reads as 0 and ends here.
    if (value <= 0) return std::string();
    for (const SSystemErrorRow& row : kSystemErrors) {
        // The std::string must be built first: two C strings cannot be joined with "+". "5" gives
        // "Access is denied." followed by CR LF.
        if (row.code == value) return std::string(row.text) + "\r\n";
    }
    // Reached for a positive number without a row, such as 7. The result has no line end either,
    // so a caller can test it with empty().
    return std::string();
}
