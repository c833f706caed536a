// Copyright (c) Kurmo Rivex developers.
#include "config/CommandItem.h"

#include <unistd.h>

#include <cstring>

#include "config/ConfigNodeIO.h"
#include "foundation/CaughtException.h"
#include "foundation/ChildProcess.h"
#include "foundation/ConfigNode.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

bool CCommandItem::mfn_b_Save(CConfigNode* node) const {
    node->mfn_b_AddStrValue("app", m_sApp);
    node->mfn_b_AddStrValue("folder", m_sFolder);
    node->mfn_b_AddStrValue("param", m_sParam);
    return true;
}

bool CCommandItem::mfn_b_Load(CConfigNode* node) {
    const std::pair<const char*, std::string*> keys[] = {
        {"app", &m_sApp}, {"folder", &m_sFolder}, {"param", &m_sParam}};
    for (const auto& [key, field] : keys) {
        std::string value;
        // Reading into a local keeps the field's old value when its own key is missing, since the
        // getter empties its output then.
        if (!fn_b_GetRequired(node, key, value)) return false;
        *field = std::move(value);
    }
    return true;
}

void fn_v_SplitCommandLine(const std::string& text, std::vector<std::string>& out) {
    out.clear();
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= n) return;
        std::string arg;
        bool quoted = false;
        // The blanks are already skipped, so each pass consumes at least one character and the
        // outer loop ends. A quote that is never closed takes the rest of the text, blanks
        // included, into this argument.
        while (i < n && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
            if (text[i] == '\\') {
                size_t slashes = 0;
                while (i < n && text[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // Three backslashes and a quote give one backslash and a literal quote, which is
                // consumed here. With two, one backslash is added and the quote stays unread, so
                // the next pass lets it open or close a quoted part.
                if (i < n && text[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (text[i] == '"') {
                // "a""b" gives a"b and stays quoted in between; outside a quoted part the same
                // pair opens and closes, adding nothing.
                if (quoted && i + 1 < n && text[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            arg += text[i++];
        }
        out.push_back(std::move(arg));
    }
}

namespace {

std::string fn_s_ErrorText(int code) {
    const std::string text = std::strerror(code);
    // A text above 242 bytes becomes empty, and the log line then ends after its comma.
    return text.size() > 242 ? std::string() : text;
}

}  // namespace

int32_t CCommandItem::mfn_i_Run() const {
    try {
        // Where this is false m_sParam is empty, so the branches that print it show no parameter.
        const bool hidden = !m_sParam.empty();
        if (hidden)
            fn_v_LogEventMsg("Running command item = %s ( parameters are hidden, for security )", m_sApp.c_str());
        else
            fn_v_LogEventMsg("Running command item = %s %s", m_sApp.c_str(), m_sParam.c_str());

        std::string folder = m_sFolder;
        if (folder.empty()) fn_v_GetParentDir(m_sApp.c_str(), folder);
        // The working folder changes before the exec, so a relative program
        // path is fixed against the caller's folder first.
        std::string program = m_sApp;
        if (!program.empty() && program[0] != '/') {
            char cwd[4096];
            // With /srv as current folder, bin/job becomes /srv/bin/job, while the child runs in
            // bin. If getcwd fails, the path stays relative.
            if (::getcwd(cwd, sizeof cwd)) program = fn_s_CombineDirFile(cwd, program);
        }

        std::vector<std::string> args;
        fn_v_SplitCommandLine(m_sParam, args);
        // Must follow the split, which empties args. The program sees the path as configured, not
        // the absolute one built above.
        args.insert(args.begin(), m_sApp);
        // A hidden, detached run: nothing to read, nothing shown.
        CChildOptions options;
        options.m_bDiscardOutput = true;
        options.m_sFolder = folder;
        options.m_sProgram = program;
        CChildProcess child;
        const int rc = child.mfn_b_Start(args, options) ? 0 : child.mfn_i_GetError();
        if (rc != 0) {
            const std::string error = fn_s_ErrorText(rc);
            if (hidden) {
                fn_v_LogEventMsg("Failed in creating command item process: %s ( parameters are hidden, for security ), %s",
                                 m_sApp.c_str(), error.c_str());
            } else {
                const std::string commandLine = fn_s_Format("\"%s\" %s", m_sApp.c_str(), m_sParam.c_str());
                fn_v_LogEventMsg("Failed in creating command item process: %s , %s", commandLine.c_str(),
                                 error.c_str());
            }
            fn_v_LogDebugMsg("GetLastError = %d", rc);
            return -1;
        }

        const int32_t result = child.mfn_i_Wait();
        // The program was started by now, so a result of -1 does not prove that it never ran.
        if (result < 0) KLOG_ERROR(fn_s_Format("waitpid failed: %s", std::strerror(child.mfn_i_GetError())));
        return result;
    } catch (...) {
        KLOG_CAUGHT("");
        return -1;
    }
}
