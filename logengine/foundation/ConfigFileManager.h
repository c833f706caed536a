// Copyright (c) Kurmo Rivex developers.
//
// CConfigFileManager: one ".ml" configuration file, read whole into a tree
// of CConfigNode (ConfigNode.h) or written line by line through that tree's
// writers. Also the value escaping of the format (fn_s_EncodeStr,
// fn_s_DecodeStr).
//
// The format: 8-bit text, CR LF on disk (LF also read). Lines, after any
// blanks and tabs: "<name>" opens a node, "</name>" closes it, "key=value"
// optionally followed by a "#" comment, "#" comment lines, "<!...>" and
// "<?...>" declarations (skipped). In text mode (m_iKeyValueMode == 0) any
// other line is a text, stored as a value with the empty key. Written with
// tab indentation: a node of depth d puts its tags after d tabs and its key
// lines after d + 1 tabs; the root has no tags.
//
// Syntax errors are reported as "failed in parsing data file <path>,
// line:<n>. msg: <message>", n counting the line ends before the error
// (so the first line is 0). Serious ones throw CKException:
//   "<> is not match"                    closing tag or declaration without ">"
//   "node name %s and %s are not match"  closing tag (first) != open node
//   "miss '='"                           key, blank, no "=" before "#"/line end
//   "Invalid char"                       key followed by anything else
//   "nesting is too deep"                more than kMaxNodeDepth nested tags
// Not serious (logged; the read returns false): an opening tag without ">".
//
// Saving is atomic: mfn_b_BeginSave writes a temporary file beside the
// target (mode 0600 unless told otherwise), mfn_v_EndSave renames it over
// the target. A save that fails or is never ended leaves the old file as
// it was and removes the temporary file.
//
// Not thread-safe: a manager and its tree serve one read or one save on
// one thread. Nothing locks the file against other processes.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ConfigNode.h"
#include "foundation/KFile.h"

class CConfigFileManager {
public:
    // Files above this size are not read.
    static constexpr uint64_t kMaxFileSize = 104857600;  // 100 MiB
    // Nodes nested deeper than this are a serious syntax error.
    static constexpr int32_t kMaxNodeDepth = 1000;

    CConfigFileManager();
    // Discards an unfinished save (the target keeps its old content),
    // closes the file and clears the tree.
    virtual ~CConfigFileManager();
    CConfigFileManager(const CConfigFileManager&) = delete;
    CConfigFileManager& operator=(const CConfigFileManager&) = delete;

    // Clears the root and parses the whole file into it. True on success.
    // False after "failed in opening <path>" when the file is missing,
    // unreadable or above kMaxFileSize, and after a syntax error that is
    // not serious. Throws CKException on a serious syntax error; the root
    // then holds what was parsed before it.
    bool mfn_b_Read(const std::string& path);

    // Starts a save to path (any unfinished save is discarded first): opens
    // a new temporary file (mode 0600) in path's folder and clears the root.
    // The saved file gets the given permission bits (umask not applied). True. Throws CKException "failed in opening
    // <path>" when the temporary file cannot be made.
    bool mfn_b_BeginSave(const std::string& path, unsigned permissions = 0600);
    // Ends the save: flushes and syncs the temporary file and renames it
    // over the target, then clears the root. Throws CKException "failed in
    // writing <path>" when any write of the save failed or the rename
    // failed; the target is then untouched and the temporary file removed.
    // Without a save in progress it only clears the root. A caller whose
    // own save logic failed calls mfn_v_CancelSave instead.
    void mfn_v_EndSave();
    // Drops the save in progress, if any: removes the temporary file and
    // clears the root; the target is untouched. Never throws.
    void mfn_v_CancelSave();
    // A save into memory instead of a file: the bytes a file save would
    // write. mfn_s_EndSaveToText returns them and clears the root; it throws
    // CKException when a write failed. mfn_v_CancelSave and mfn_v_EndSave drop
    // such a save.
    void mfn_v_BeginSaveToText();
    std::string mfn_s_EndSaveToText();

    // Reports a syntax error of the file being read (see above): serious
    // logs a serious-error line and throws CKException with the text; not
    // serious logs an error line and returns.
    void mfn_v_ReportErrMsg(const std::string& message, bool serious);

    // The tree: walked after mfn_b_Read, written into between
    // mfn_b_BeginSave and mfn_v_EndSave.
    CConfigNode m_root;
    // 1: key=value mode (default). Set to 0 before mfn_b_Read to read a
    // file in text mode.
    int32_t m_iKeyValueMode = 1;
    // Line ends the parser has consumed; never reset by mfn_b_Read.
    int32_t m_iLineCount = 0;

private:
    friend class CConfigNode;

    CKFile m_file;
    // Target of the save in progress; empty when none.
    std::string m_sSavePath;
    // Temporary file of the save in progress.
    std::string m_sTempPath;
    // Mode bits the saved file gets.
    unsigned m_uPermissions = 0600;
    // The buffer of a save into memory (open_memstream); m_bSaveToText
    // while one is in progress.
    char* m_pText = nullptr;
    size_t m_uTextSize = 0;
    bool m_bSaveToText = false;
    // Frees the buffer of a save into memory (its stream closed) and clears
    // the root.
    void mfn_v_DropTextSave();
};

// Escapes a text for a value: LF as \n, CR as \r, and a backslash before
// each of " < > \ #. A NUL byte, which the format cannot hold, is dropped.
std::string fn_s_EncodeStr(const std::string& text);
// The reverse: \n gives LF, \r gives CR, a backslash before any other
// character gives that character. A lone backslash at the end is dropped
// after the error line "invalid encoded string: <text>".
std::string fn_s_DecodeStr(const std::string& text);
