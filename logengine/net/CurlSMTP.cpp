// Copyright (c) Kurmo Rivex developers.
#include "net/CurlSMTP.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/Progress.h"
#include "net/CurlHandle.h"

namespace {

// Read position and progress text of one upload. The pointers are borrowed from the CSMTPSend and
// the caller, which must stay alive until the transfer has ended.
struct SUpload {
    const std::string* pData;
    size_t iPos;
    CProgressCallbackData* pProgress;
    const std::string* pSendingText;
    bool bSending;
};

size_t fn_i_ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    SUpload& upload = *static_cast<SUpload*>(user);
    if (!upload.bSending) {
        // The first read comes after the server took the envelope: logged on.
        upload.bSending = true;
        upload.pProgress->mfn_v_SetMessage(*upload.pSendingText);
    }
    // Hands out the message piece by piece. With a 16384-byte buffer a 20000-byte message goes out
    // as 16384, then 3616, then 0 bytes; libcurl takes 0 as the end of the data.
    const size_t n = std::min(size * count, upload.pData->size() - upload.iPos);
    std::memcpy(buffer, upload.pData->data() + upload.iPos, n);
    upload.iPos += n;
    return n;
}

#if LIBCURL_VERSION_NUM >= 0x080200
// libcurl 8.2.0 corrected the spelling of this option's name; older headers know just the one with
// three L's.
constexpr CURLoption kAllowRecipientFailures = CURLOPT_MAIL_RCPT_ALLOWFAILS;
#else
constexpr CURLoption kAllowRecipientFailures = CURLOPT_MAIL_RCPT_ALLLOWFAILS;
#endif

// Follows the SMTP dialogue: recipients the server refused ("address:
// reply") and its last reply line go into the send.
struct SDialogue {
    // The recipient whose RCPT TO was sent last and is not answered yet; empty at any other time,
    // so that a refusal is booked against the right address.
    std::string sPendingRecipient;
    CSMTPSend* pSend;
};

std::string fn_s_Line(const char* data, size_t size) {
    // libcurl's debug data has no terminating null, so the length must come from size.
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line.size() > 512 ? line.substr(0, 512) : line;
}

// libcurl calls this for each piece of the dialogue, and the return value has to be 0. Sent
// commands set the pending recipient and received replies settle it; body data and libcurl's own
// notes match neither branch.
int fn_i_OnSMTPDialogue(CURL* /*handle*/, curl_infotype type, char* data, size_t size, void* user) {
    SDialogue& dialogue = *static_cast<SDialogue*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        const std::string line = fn_s_Line(data, size);
        // Cleared on each command, so that a refusal of a later DATA, say, is not booked against
        // the last recipient.
        dialogue.sPendingRecipient.clear();
        if (line.size() > 8 && strncasecmp(line.c_str(), "RCPT TO:", 8) == 0) {
            // "RCPT TO:" has 8 characters, so "RCPT TO:<joe>" leaves "<joe>", and the next line
            // strips that to "joe".
            dialogue.sPendingRecipient = line.substr(8);
            std::erase_if(dialogue.sPendingRecipient, [](char c) { return c == '<' || c == '>'; });
        }
    } else if (type == CURLINFO_HEADER_IN) {
        const std::string line = fn_s_Line(data, size);
        // Only the last line of a reply ("250 ...", not "250-...").
        if (line.size() < 3 || (line.size() > 3 && line[3] == '-')) return 0;
        dialogue.pSend->m_sLastReply = line;
        // SMTP replies that start with 4 are temporary refusals and those with 5 permanent ones;
        // both mean that this recipient does not get the mail now.
        if (!dialogue.sPendingRecipient.empty() && (line[0] == '4' || line[0] == '5'))
            dialogue.pSend->m_vsRefused.push_back(dialogue.sPendingRecipient + ": " + line);
        dialogue.sPendingRecipient.clear();
    }
    return 0;
}

}  // namespace

void fn_v_CurlSendMail(CSMTPSend& send, CProgressCallbackData& progress) {
    CCurlPtr curl = fn_p_NewCurlHandle(send.m_xTimeouts, "smtp,smtps");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(nullptr, curl_slist_free_all);
    char errorText[CURL_ERROR_SIZE] = "";
    // When no easy handle can be made, this code stays and becomes the outcome. errorText is then
    // still empty, so m_sError gets libcurl's text for the code.
    CURLcode rc = CURLE_FAILED_INIT;
    SDialogue dialogue{std::string(), &send};
    send.m_bStopped = false;
    if (curl) {
        for (const std::string& to : send.m_vsRecipients) {
            // Released before the append, because appending to a non-empty list returns the same
            // head: resetting the pointer to the value it still owned would free the list in use.
            curl_slist* head = recipients.release();
            curl_slist* grown = curl_slist_append(head, to.c_str());
            recipients.reset(grown ? grown : head);
        }
        SUpload upload{send.m_pMessage, 0, &progress, &send.m_sSendingText, false};
        CURL* handle = curl.get();
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(handle, CURLOPT_URL, send.m_sURL.c_str());
        // With CURLUSESSL_ALL the transfer fails with CURLE_USE_SSL_FAILED when the server offers
        // no STARTTLS; with CURLUSESSL_TRY it goes on in plain text.
        curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(send.m_bTLSOnly ? CURLUSESSL_ALL : CURLUSESSL_TRY));
        curl_easy_setopt(handle, CURLOPT_MAIL_FROM, send.m_sFrom.c_str());
        curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
        // A refused recipient does not stop the mail to the others.
        curl_easy_setopt(handle, kAllowRecipientFailures, 1L);
        if (!send.m_sUser.empty()) {
            curl_easy_setopt(handle, CURLOPT_USERNAME, send.m_sUser.c_str());
            curl_easy_setopt(handle, CURLOPT_PASSWORD, send.m_sPassword.c_str());
            // Restricts the log-in to the LOGIN mechanism, whatever else the server offers.
            curl_easy_setopt(handle, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
        }
        // The dialogue is followed to name refused recipients and the
        // server's last words.
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
        // The debug function is called just while VERBOSE is on, and it takes the place of
        // libcurl's own printing to stderr.
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, fn_i_OnSMTPDialogue);
        curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &dialogue);
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(send.m_pMessage->size()));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, fn_i_ReadUpload);
        curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
        fn_v_WatchStop(handle, &progress);
        rc = curl_easy_perform(handle);
        // The abort code alone is not enough: the progress object must confirm the stop before the
        // send counts as stopped rather than failed.
        send.m_bStopped = rc == CURLE_ABORTED_BY_CALLBACK && progress.mfn_b_IsStopped();
        // Must come before the handle is cleaned up below, since it needs the handle to find the
        // connection.
        if (send.m_bStopped) fn_v_DropConnection(handle);
    }
    // libcurl drops a failed connection without QUIT; after a success the
    // QUIT waits no longer than any other reply (the response time-out).
    curl.reset();
    send.m_iCode = rc;
    send.m_sError = rc == CURLE_OK ? std::string() : fn_s_CurlErrorText(rc, errorText);
}
