// Copyright (c) Kurmo Rivex developers.
//
// The SMTP send of the network module over libcurl: AUTH LOGIN when an
// account is set, STARTTLS when the server offers it (required with
// m_bTLSOnly). The engine's mail sender (report/EmailReportSender.h) builds
// the message and reads the outcome.
//
// Thread-safety: one send per thread.
#pragma once

#include "analysis/NetModule.h"

// Sends send's message and fills its outcome (CNetModule::mfn_v_SendMail).
void fn_v_CurlSendMail(CSMTPSend& send, CProgressCallbackData& progress);
