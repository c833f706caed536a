// Copyright (c) Kurmo Rivex developers.
#include "foundation/CaughtException.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "TestSupport.h"
#include "foundation/KException.h"

namespace {

// Throws exceptions of several types and checks the text that comes back inside catch (...)
// blocks, where the handler itself cannot name the type. A table of throwers drives the text
// functions; separate tests cover an empty context and calls made with no exception in flight. The
// last test sends the logging macros to a log in a temporary folder, stops the log, and searches
// the file for the expected lines.
struct SCaughtCase {
    const char* what;
    std::function<void()> thrower;
    const char* text;      // fn_s_CaughtExceptionText("other")
    // True for the CKFatalException row as well, so the query has to accept that type along with
    // CKException.
    bool isKException;
    const char* inContext;  // fn_s_CaughtExceptionInContext("reading x")
};

// The last two rows differ on purpose: an empty what() is still the exception's own text, so the
// result is "" and not "other", while an int has no text and gets "other". In a context both leave
// out the ": ".
const SCaughtCase kCases[] = {
    {"std::runtime_error", [] { throw std::runtime_error("disk full"); }, "disk full", false, "reading x: disk full"},
    {"CKException", [] { throw CKException("bad header"); }, "bad header", true, "reading x: bad header"},
    {"CKFatalException", [] { throw CKFatalException("no database"); }, "no database", true,
     "reading x: no database"},
    {"empty what()", [] { throw std::runtime_error(""); }, "", false, "reading x"},
    {"int", [] { throw 7; }, "other", false, "reading x"},
};

TEST(CaughtExceptionTest, TextOfTheExceptionBeingHandled) {
    for (const SCaughtCase& c : kCases) {
        SCOPED_TRACE(c.what);
        try {
            c.thrower();
        } catch (...) {
            EXPECT_EQ(fn_s_CaughtExceptionText("other"), c.text);
            // A marker value: when the exception is not a CKException, the output argument must
            // stay as the caller set it.
            std::string text = "untouched";
            EXPECT_EQ(fn_b_GetCaughtKExceptionText(text), c.isKException);
            EXPECT_EQ(text, c.isKException ? c.text : "untouched");
            EXPECT_EQ(fn_s_CaughtExceptionInContext("reading x"), c.inContext);
        }
    }
}

TEST(CaughtExceptionTest, NoContextGivesTheMessageAlone) {
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        EXPECT_EQ(fn_s_CaughtExceptionInContext(""), "disk full");
    }
}

TEST(CaughtExceptionTest, OutsideACatchBlockThereIsNoText) {
    // With nothing being handled, even the fallback "other" is not returned.
    EXPECT_EQ(fn_s_CaughtExceptionText("other"), "");
    EXPECT_EQ(fn_s_CaughtExceptionInContext("reading x"), "reading x");
    std::string text = "untouched";
    EXPECT_FALSE(fn_b_GetCaughtKExceptionText(text));
    EXPECT_EQ(text, "untouched");
}

// The lines are those the catch sites wrote out before: the message of a
// std::exception, the given text otherwise; "exception catched" and then
// the message of a CKException only; a context text and the message.
TEST(CaughtExceptionTest, ErrorLinesCarryTheMessage) {
    CTempDir dir;
    CEventLogManager* log = fn_p_GetEventLogManager();
    log->m_sLogFilePath = dir.file("test.log");
    ASSERT_TRUE(log->mfn_b_StartLog());
    fn_v_SetDebugLevel(1);
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        // Both macros run on the same exception, but only the first may write its message; the
        // find/rfind comparison at the end relies on that.
        KLOG_CAUGHT("");
        KLOG_CAUGHT_KEXCEPTION();
    }
    try {
        throw CKException("bad header");
    } catch (...) {
        KLOG_CAUGHT_KEXCEPTION();
    }
    try {
        throw 7;
    } catch (...) {
        KLOG_CAUGHT("unknown");
        KLOG_CAUGHT_IN(std::string("writing y"));
    }
    try {
        throw std::runtime_error("no space");
    } catch (...) {
        KLOG_CAUGHT_IN("writing z");
    }
    log->mfn_v_StopLog(false);
    fn_v_SetDebugLevel(0);
    const std::string text = fn_s_ReadWholeFile(log->m_sLogFilePath);
    // Starts at ")" because the line number in front of it differs from call to call. The macros
    // have to stay directly in this test body: inside a lambda __PRETTY_FUNCTION__ would give
    // another name and the search would fail.
    const std::string head = std::string(") : ERROR! ") + __PRETTY_FUNCTION__ + " " + __TIMESTAMP__ + ": message: ";
    EXPECT_NE(text.find("CaughtExceptionTest.cpp("), std::string::npos);
    EXPECT_NE(text.find(head + "disk full\r\n"), std::string::npos);
    EXPECT_NE(text.find(head + "bad header\r\n"), std::string::npos);
    EXPECT_NE(text.find(head + "unknown\r\n"), std::string::npos);
    EXPECT_NE(text.find(head + "writing y\r\n"), std::string::npos);
    EXPECT_NE(text.find(head + "writing z: no space\r\n"), std::string::npos);
    // A std::exception that is not a CKException adds no second line to
    // the "exception catched" form.
    EXPECT_EQ(text.find("disk full"), text.rfind("disk full"));
}

}  // namespace
