// Copyright (c) Kurmo Rivex developers.
//
// CLogFileReader: reads the log files of one log source and hands out one
// normalised record (CKField) at a time, in file order and, within a file,
// in line order with the record times kept in order. It finds the files
// (wildcards, archive members), remembers per file how far it got so that a
// later analysis resumes there, reads each file through one reused buffer
// and keeps records inside a fixed window of plausible times.
//
// What depends on the log format (detection, field orders, comment lines)
// is left to subclasses (CHTTPLogFileReader in HTTPLogFileReader.h); line
// tokenizing and value parsing come from CLogLineParser.
//
// The buffer: one block of m_iBufferSize + kCarryBytes bytes per
// reader, allocated when a file is opened and freed when it is closed. The
// valid data is always followed by "\n" and a NUL. Lines are cut in place:
// the record's text slots point into the buffer and stay valid until the
// next read. Nothing is allocated per line.
//
// Lines end with "\n", "\r\n" or a lone "\r". Only whole lines are read: at
// the end of a plain local file, which may still be written, a last line
// without its line end is left for a later run (the offset reached stays
// before it); at the end of an archive member or a downloaded file it is
// read. A line without a valid time
// is rejected: it is not handed out, and counted for its file's input
// report (mfn_v_GetInputReports), which also tells of files refused after
// opening (format unknown: every data line counts as rejected) and of
// damaged compressed data. Damage ends the file's data after the last whole
// line before it; the file is then not marked read to its end, and its
// offset reached stays after the lines handed out.
//
// Errors: failures write one "ERROR!" line and give false; one bad file is
// passed over. Only mfn_b_Init throws (CKException, after a "SERIOUS ERROR!"
// line) when a local path matches nothing or has no file status.
// Not thread-safe: a reader belongs to the analysis thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/CFFile.h"
#include "analysis/CompressedFile.h"
#include "analysis/LogLineParser.h"
#include "config/LogFileCfgData.h"
#include "foundation/KContainers.h"
#include "statdb/LogFileItem.h"

class CPerformanceCounter;
class CPreparedLines;
class CProgressCallbackData;
struct CPreparedLine;

// A reader's position before a record: the record's item (-1: none) and
// that item's state as if the record had not been read; a table reader's
// first-row time and the rows read before the record.
struct CReadCheckpoint {
    int32_t item = -1;
    CLogFileItem state;
    int64_t firstRowTime = 0;
    int64_t rowsRead = 0;
};

// What reading one log file gave since the reader started (or was rewound).
// Lines are the data lines (comment and blank lines left out); line numbers
// count every line from where reading began in the file.
struct CLogInputReport {
    int32_t item = -1;              // index into the reader's items
    int64_t startOffset = 0;        // where reading began: 0, or a resume offset
    int64_t lines = 0;              // data lines read
    int64_t rejected = 0;           // of them, lines without a valid time: not counted
    int64_t firstRejectedLine = 0;  // line number of the first rejected line; 0: none
    std::string firstRejectedWhy;   // the field of that line that did not fit, and how; "" unknown
    std::string firstRejectedText;  // that line, cut to kShownLineBytes
    std::string refusal;            // why the file was passed over after opening, or ""
    std::string damage;             // why its data ended early (compressed data), or ""
    std::string unreadable;         // why it could not be opened (nothing read), or ""
};

class CLogFileReader : public CLogLineParser {
public:
    // mfn_i_GetState values.
    enum EState : int32_t {
        emStateNotRead = 0,    // nothing read yet, or rewound
        emStateReady = 1,      // a record is ready (mfn_r_Record)
        emStateNoRecord = 2,   // end of data or failure
        emStateReadError = 3,  // read error of a table reader
    };

    static constexpr int32_t kDefaultBufferSize = 1048576;
    // Bytes kept from the end of a full buffer when it is refilled: a line
    // of at most this length is always whole when the reader starts on it.
    static constexpr int32_t kCarryBytes = 16384;
    // The head digest covers at most this many bytes of a file's data.
    static constexpr int32_t kHeadDigestBytes = 4096;
    // The bytes of a rejected line a report shows.
    static constexpr size_t kShownLineBytes = 200;
    // Size of the line argument of the ...AndLogLine reads.
    static constexpr int32_t kLogLineBytes = 16384;
    // A record less than this many seconds behind the latest one of its
    // file takes the latest time, unless it is less than kReorderWindow
    // behind: it then keeps its own, and the record stream (RecordStream.h)
    // puts it back in order. Servers write a line as its request ends,
    // stamped with the time it began; few requests outlast five minutes (a
    // web server's or proxy's usual time-out is one to five).
    static constexpr int64_t kOrderTolerance = 1800;
    static constexpr int64_t kReorderWindow = 300;
    // Detection looks at most at this many bytes from the cursor.
    static constexpr int32_t kDetectBytes = 65536;

    CLogFileReader();
    ~CLogFileReader() override;

    // Copies the log format and the log source, builds and sorts the items.
    // False (init failed set) when a remote download fails. Throws
    // CKException when a local path or wildcard matches nothing, its folder
    // cannot be read, or a path has no file status.
    virtual bool mfn_b_Init(const CLogFormatCfg& format, const CServerLogCfgData& source,
                            CProgressCallbackData& progress);

    // Hands the stored items of state to this reader's items as
    // fn_x_HandReadStates does. Always true.
    virtual bool mfn_b_SetLogFileReadState(const CLogFileReadState& state);
    // Gives every stored item to at most one item of the readers, which
    // continues from it: first the item of the same path and member whose
    // data still begins with the bytes the stored head digest covers, then
    // any item whose data begins so (a file renamed or compressed; not a
    // member of an archive of several members), the longest digest first.
    // An item whose data is shorter than the stored offset is a new file and takes nothing. An
    // item unchanged since it was stored (path, member, time and size) takes
    // its state without being opened. Reading a head opens each other item
    // for its first kHeadDigestBytes bytes. Each reader's items are sorted
    // again afterwards. Returns the stored items no item took.
    static kvector<CLogFileItem> fn_x_HandReadStates(const kvector<CLogFileReader*>& readers,
                                                     const kvector<CLogFileItem>& stored);
    // head := the first kHeadDigestBytes bytes (fewer when the data is
    // shorter) of item index; error set when reading stopped at damage.
    // False when the item cannot be opened.
    bool mfn_b_ReadHead(size_t index, std::string& head, bool& error);
    // Item index continues from stored: its previous modification time and
    // size, head digest and the length it covers (headBytes), read-to-the-end
    // flag, the resume offset (the stored offset reached when above 0,
    // else the stored resume offset) and the stop offset.
    void mfn_v_TakeStoredItem(size_t index, const CLogFileItem& stored, int64_t headBytes);
    // Items that took no stored item (files read for the first time) are
    // not read: for reading again what an analysis read already.
    void mfn_v_ReadOnlyStoredItems();
    // state := this reader's items with their offsets reached brought up to
    // date; first-row time and rows read 0. Always true.
    virtual bool mfn_b_GetLogFileReadState(CLogFileReadState& state);
    // Takes the items as the analysis starts to read them (after the stored
    // states were given back), for mfn_b_GetReadStateAt.
    void mfn_v_MarkAnalysisStart() { m_vStartItems = m_items; }
    // Where the reader stands before its ready record: that record's item
    // and its state as if the record had not been read (item -1 without a
    // ready record: the reader reads nothing more). Cheap: one item.
    virtual CReadCheckpoint mfn_x_GetCheckpoint() const;
    // The read state as it was at checkpoint: the items before its item as
    // they are now (the reader does not go back), its item as the
    // checkpoint holds it, the items after it as the analysis started.
    virtual bool mfn_b_GetReadStateAt(const CReadCheckpoint& checkpoint, CLogFileReadState& state);

    // Reads the next line into m_record (record invariants established) with
    // no time filtering. True: state 1. False: state 2 (no line left, or a
    // failure, logged).
    virtual bool mfn_b_ReadRecord();
    // As mfn_b_ReadRecord; line also receives the line's text up to its
    // first control byte when shorter than kLogLineBytes, else "".
    // REQUIRES: line holds kLogLineBytes bytes.
    virtual bool mfn_b_ReadRecordAndLogLine(char* line);
    // The next record inside the time window, made to keep its file's time
    // order but for kReorderWindow (a record from kReorderWindow to
    // kOrderTolerance seconds behind the latest takes the latest time; one
    // warning per file). False: no record left.
    virtual bool mfn_b_ReadNormalizedRecord();
    virtual bool mfn_b_ReadNormalizedRecordAndLogLine(char* line);

    // What each log file opened since the start or the last rewind gave, in
    // reading order: the files read, refused after opening (their data lines
    // counted as rejected) or damaged, and the plain files that could not be
    // opened (no permission, a folder, not a regular file, no file status;
    // the reason in unreadable). Files not modified are not listed.
    void mfn_v_GetInputReports(kvector<CLogInputReport>& reports) const;

    // Progress: the sizes of all items (archive members of unknown size are
    // estimated, and stored, as 40 times their archive's size); the bytes
    // delivered so far; the offset of the cursor over all items.
    virtual int64_t mfn_i64_GetTotalLength();
    virtual int64_t mfn_i64_AnalyzePos();
    // False when reading will pass over every item, as read to its end and
    // not modified since or used up; a guess for set-up only, made before
    // reading starts.
    virtual bool mfn_b_MayHaveNewLines();

    // Called once a file is open and its formats are known; false refuses
    // the file. Returns true here.
    virtual bool mfn_b_AcceptOpenedFile();

    // ---- Format hooks (HTTPLogFileReader.h)
    // The field order of the open file's detected format; false refuses it.
    virtual bool mfn_b_BuildFieldArray() = 0;
    // The format of the open file from its first bytes.
    virtual bool mfn_b_CheckLogFileFormat(ELogFileFormat& format) = 0;
    // Moves cursor from the line it is on to the next data line, passing
    // comment lines and opening the next items when one is used up. False
    // when no data line is left.
    virtual bool mfn_b_SkipComments(char*& cursor) = 0;

    // ---- Files
    // Closes the open file, frees the buffer; formats back to -1. True.
    bool mfn_b_CloseFile();
    // Closes, then opens item index and prepares reading: not-modified
    // skip, format, delimiters, field order, date order, head digest and
    // resume. False (logged) when the item is refused.
    bool mfn_b_OpenFile(int32_t index);
    // Marks the current item read to the end and opens the next accepted
    // one; false when none is left.
    bool mfn_b_OpenNextFile();
    bool mfn_b_IsFileOpened();
    // The manager's rewind: closes, state 0, no current item. The items keep
    // their state.
    virtual void mfn_v_Rewind();
    // True when the source could not be read (a table reader that failed to
    // connect, or whose read failed; an archive that could not be opened):
    // an input error of the run. File readers report the files they read
    // per file (mfn_v_GetInputReports).
    virtual bool mfn_b_HasSourceFailure() const { return m_iUnreadArchives > 0; }

    // ---- Buffer
    // The cursor, filling the buffer on the first request after opening or
    // seeking and refilling it when the cursor enters the last kCarryBytes
    // of a full buffer. Null when nothing can be read.
    char* mfn_pch_GetCurDataPointer();
    // Moves the cursor to p (refilling when asked) and over NUL, "\n" and
    // "\r"; null when the data of the open file is used up.
    char* mfn_pch_SkipLineEnds(char* p, bool refill);
    // Passes p over the next "\n" in [p, p + length) and the line ends
    // after it inside the range; false (logged) when there is none.
    bool mfn_b_NextLine(const char*& p, int length);
    // The offset reached of the current item := the cursor's file offset.
    void mfn_v_StoreReadOffset();
    // Up to n bytes of the open file at p, followed by "\n" and a NUL; the
    // count, -1 when nothing is open or the read fails.
    int32_t mfn_i_Read(char* p, int32_t n);
    // One past the valid data; the "\n" that always follows it.
    char* mfn_pch_GetDataEnd() const { return m_pBuffer.get() + m_iValidLength; }

    // The date order of the open file from its first data line after the
    // line at the cursor (and after comment lines).
    bool mfn_b_CheckLogFileDateFormat(ELogDateFormat& order);

    // ---- State
    int32_t mfn_i_GetState() const { return m_iState; }
    // The record last read: m_record, or the copy a worker cut ahead
    // (mfn_v_PrepareLines). Valid, and writable, until the next read.
    CKField& mfn_r_Record() { return *m_pRecord; }
    bool mfn_b_IsInitFailed() const { return m_bInitFailed; }
    // The line of the record last read, as the tokenizer left it (its texts
    // that lie in it end there): [begin, end], both null when the record
    // did not come from a line of the buffer.
    const char* mfn_pch_GetRecordText() const { return m_pchRecordText; }
    const char* mfn_pch_GetRecordEnd() const { return m_pchRecordEnd; }
    // The buffer that line lies in. Whoever keeps a copy of it keeps the
    // texts of the records cut from it: while a copy is kept, the reader
    // reads on in another buffer and never writes into this one again.
    const std::shared_ptr<char[]>& mfn_r_GetRecordBuffer() const { return m_pBuffer; }
    const kvector<CLogFileItem>& mfn_x_GetItems() const { return m_items; }
    void mfn_v_SetPerformanceCounter(CPerformanceCounter* counter) { m_pPerformanceCounter = counter; }

    // For tests of the refill: takes effect at the next open; sizes below
    // 2 * kCarryBytes are raised to it.
    void mfn_v_SetBufferSize(int32_t size);
    // From the next read on, the lines of a file are cut ahead on threads
    // worker threads (PreparedLines.h) while the records before them are
    // handed out; the records are the same. 0 stops the workers: lines
    // cut ahead are still handed out, then the reader cuts alone for the
    // rest of its life. A second call with threads changes nothing.
    // REQUIRES: the ...AndLogLine reads are not used once it was called.
    void mfn_v_PrepareLines(int threads);

    // The time window, fixed at program start: 1996-01-01 00:00:00 and the
    // start time plus 730 days (engine times).
    static int64_t mfn_i64_GetWindowLow();
    static int64_t mfn_i64_GetWindowHigh();

protected:
    // The files of the source: expanded and listed paths, their items,
    // sorted. 0, or -1 when a download fails. Throws as mfn_b_Init.
    int32_t mfn_i_BuildFileArray(CProgressCallbackData& progress);
    // paths := the local paths of the source (macros expanded, wildcards
    // listed). False when a download fails.
    bool mfn_b_DownloadLogFiles(kvector<std::string>& paths, CProgressCallbackData& progress);
    // Appends the items of one local path: its archive members, or the file
    // (also a path without a file status, which then fails on opening).
    // False only when memory runs out.
    bool mfn_b_AddLogFileItems(const std::string& path);
    void mfn_v_SortLogFileItems();
    bool mfn_b_OpenLogFileItem(CCFFile& file, const CLogFileItem& item);
    // The line at the cursor is the next one to read: steps 2-4 of a read.
    // Null when no data line is left.
    char* mfn_pch_PrepareLine();
    // Cuts the line at p into m_record and moves the cursor past it.
    void mfn_v_TakeLine(char* p);
    // The line at p cut ahead, starting a run of lines to cut ahead when
    // none is; null when the reader cuts it itself.
    CPreparedLine* mfn_p_TakePrepared(char* p);
    // As mfn_v_TakeLine, with the line at p cut ahead.
    void mfn_v_TakePreparedLine(char* p, CPreparedLine& line);
    // The open file's data was found damaged (m_xFile's read error): the
    // data ends after the last whole line from the cursor on, and no more
    // is read.
    void mfn_v_EndDataAtDamage();
    // The data ends after the last whole line from the cursor on: a last
    // line without its line end is left for a later read.
    void mfn_v_EndDataAtLastLine();
    // A member of unknown size gets its progress estimate (40 times its
    // archive's size).
    static void mfn_v_EstimateSize(CLogFileItem& item);
    // The opened file is passed over: reason is logged and reported, and
    // the file's data lines are counted as rejected lines.
    void mfn_v_RefuseOpenedFile(const char* logText, const char* reason);
    // Moves the open file's counts into m_vInputReports.
    void mfn_v_FinishInputReport();
    // Both record reads; line may be null.
    bool mfn_b_ReadLine(char* line);
    // The normalised read over mfn_b_ReadRecord (line null) or
    // mfn_b_ReadRecordAndLogLine.
    bool mfn_b_ReadNormalized(char* line);
    // p and end around the valid data from the cursor; false (logged) when
    // no file is open, the buffer cannot be filled or no data is left.
    bool mfn_b_GetDataRange(const char*& p, const char*& end);
    // The first line to judge a file's shape by: from the line at p, passes
    // skip lines and then comment lines ("#"), as far as another line
    // follows; when the data ends first, the last line that is no comment.
    // Null when there is none.
    static const char* mfn_pch_FindSampleLine(const char* p, const char* end, int skip);
    // tokens := the detection tokens of that line; false (logged) when
    // there is none.
    bool mfn_b_TokenizeSampleLine(const char* p, const char* end, int skip, kvector<std::string>& tokens);

    // Set when the file list cannot be built; the manager passes over the
    // reader.
    bool m_bInitFailed = false;
    CPerformanceCounter* m_pPerformanceCounter = nullptr;  // not owned; not used
    int32_t m_iState = emStateNotRead;
    CServerLogCfgData m_xLogSource;
    CLogFormatCfg m_xLogFormat;
    kvector<CLogFileItem> m_items;
    int32_t m_iUnreadArchives = 0;  // archives listed but not openable
    int32_t m_iCurrentItem = -1;

    // ---- The open file and its buffer
    // m_iBufferSize + kCarryBytes bytes, or none; shared with the holders of
    // its records' texts (mfn_r_GetRecordBuffer).
    std::shared_ptr<char[]> m_pBuffer;
    // Buffers of m_iAllocatedSize that may be taken again once nobody else
    // holds them.
    kvector<std::shared_ptr<char[]>> m_vSpareBuffers;
    // A buffer nobody else holds for m_pBuffer (the spare one, or a new one
    // of m_iBufferSize); false (logged) when memory runs out. The data in
    // it is undefined.
    bool mfn_b_TakeFreeBuffer();
    int32_t m_iBufferSize = kDefaultBufferSize;
    int32_t m_iAllocatedSize = 0;  // the data part of m_pBuffer
    char* m_pchCursor = nullptr;   // next unread byte; null: fill from the file's position
    int32_t m_iValidLength = 0;
    int64_t m_i64BufferOffset = 0;  // file offset of the buffer's first byte
    // The open file may still grow (a plain local file): a last line
    // without its line end is not read.
    bool m_bOpenFileGrows = false;
    // The open item's stop offset: its data ends there (-1: at its end).
    int64_t m_i64ReadLimit = -1;
    CCompressedFileManager m_xHandlers;
    CCFFile m_xFile;

    // The time window (mfn_i64_GetWindowLow/High), read once per record.
    const int64_t m_i64WindowLow = mfn_i64_GetWindowLow();
    const int64_t m_i64WindowHigh = mfn_i64_GetWindowHigh();

    // ---- Per open file
    bool m_bFirstRecordPending = true;
    bool m_bOrderWarned = false;
    // The record last read was cut at the end of a full buffer: the rest of
    // its line is passed over before the next line is read, so that a line
    // longer than the buffer is one line.
    bool m_bSkipLineRest = false;
    int64_t m_i64LastTime = 0;
    int64_t m_i64RecordsRead = 0;
    // Lines ended by the line ends passed since reading of the file began,
    // and the number of the line of the record last read.
    int64_t m_i64LinesPassed = 0;
    int64_t m_i64RecordLine = 0;
    // The open file's report (item -1: none); its lines are m_i64RecordsRead.
    CLogInputReport m_xOpenReport;
    // The line of the record last read, as the tokenizer left it (field
    // ends are NULs); valid until the next read.
    const char* m_pchRecordText = nullptr;
    const char* m_pchRecordEnd = nullptr;
    // Notes the record last read as a rejected line of the open file.
    void mfn_v_NoteRejectedLine();
    // Moves the cursor to the end of the line it stands in, refilling the
    // buffer as needed. False when the buffer cannot be filled.
    bool mfn_b_SkipLineRest();
    kvector<CLogInputReport> m_vInputReports;  // of the files closed since the start
    // Where the line of the record last read starts: its item, its offset.
    int32_t m_iRecordItem = -1;
    int64_t m_i64RecordStart = 0;
    kvector<CLogFileItem> m_vStartItems;  // mfn_v_MarkAnalysisStart
    // Why the last mfn_b_OpenLogFileItem of a plain file failed ("" when it
    // did not, or for a member).
    std::string m_sOpenFailure;
    // Lines cut ahead (mfn_v_PrepareLines), or none; the line of the record
    // last read when it was cut ahead.
    std::unique_ptr<CPreparedLines> m_pPrepared;
    CPreparedLine* m_pRecordPrepared = nullptr;
    // mfn_r_Record: m_record, or that line's record.
    CKField* m_pRecord = &m_record;
};
