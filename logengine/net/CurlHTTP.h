// Copyright (c) Kurmo Rivex developers.
//
// The HTTP GETs of the network module over libcurl: the log download's
// GET (CHTTPURLStream, analysis/HTTPLogDownload.h) and the page fetch with
// its URL parser (analysis/WebPageFetch.h), which the engine's functions of
// the same names hand over to. Each behaves as its engine function says.
//
// Thread-safety: as the engine functions.
#pragma once

#include <functional>
#include <string>

#include "analysis/HTTPLogDownload.h"
#include "analysis/WebPageFetch.h"

// CHTTPURLStream::mfn_i_Get for stream; error gets the reason of a failure.
int fn_i_CurlHTTPGet(CHTTPURLStream& stream, const std::string& url, const std::function<bool()>& headersDone,
                     const std::function<bool(const char*, size_t)>& body, bool& bodyStarted, std::string& error);

// fn_b_ParseWebAddress and fn_i_WebGet.
bool fn_b_CurlParseWebAddress(const std::string& url, CWebAddress& address);
int fn_i_CurlWebGet(const std::string& url, CWebGet& get, const std::function<bool(const char*, size_t)>& body);
