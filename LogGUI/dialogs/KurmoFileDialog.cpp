// Copyright (c) Kurmo Rivex developers.
#include "dialogs/KurmoFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

// Runs Qt's file dialogs and keeps the choice in one string buffer that callers read path by path.
// DoModal splits the chosen paths into a folder and names, and mfn_v_SetSelection packs them into
// m_sFileName. mfn_s_GetNextPathName then unpacks them, so both must agree on the separator, which
// depends on m_bExplorer.
CKurmoFileDialog::CKurmoFileDialog(QWidget* parent) : m_pParent(parent) {}

QString CKurmoFileDialog::mfn_s_GetQtFilter() {
    // "name|patterns|" pairs; Qt separates patterns by blanks.
    const QStringList parts = QString::fromLatin1(kFilter).split(QLatin1Char('|'));
    QStringList filters;
    // Steps over name and pattern together; a trailing "|" leaves an unpaired empty part that the
    // bound skips. "Logs|*.log;*.txt|" becomes "Logs (*.log *.txt)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) continue;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // As a wildcard "*.*" would need a dot in the name, while "*" matches every file.
        if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

// One name is stored as a full path, several as the folder followed by each name. With zero
// separators, a.log and b.log in /logs give "/logs", "a.log" and "b.log", each ended by a zero,
// plus one more zero that closes the list.
void CKurmoFileDialog::mfn_v_SetSelection(const std::string& folder, const std::vector<std::string>& names) {
    const char sep = m_bExplorer ? '\0' : ' ';
    m_sFileName.clear();
    if (names.size() == 1) {
        std::string path = folder;
        if (!path.empty() && path.back() != '/') path += '/';
        m_sFileName = path + names.front();
    } else {
        m_sFileName = folder;
        for (const std::string& name : names) m_sFileName += sep + name;
    }
    // Built by count, because a literal of zeros would be taken as an empty string.
    if (m_bExplorer) m_sFileName += std::string(2, '\0');
}

int CKurmoFileDialog::DoModal() {
    const QString title = QString::fromStdString(m_sTitle);
    QStringList chosen;
    if (m_iOpenMode == 0) {
        const QString one = QFileDialog::getSaveFileName(m_pParent, title, QString(), mfn_s_GetQtFilter());
        if (!one.isEmpty()) chosen << one;
    } else if (m_bAllowMultiSelect) {
        chosen = QFileDialog::getOpenFileNames(m_pParent, title, QString(), mfn_s_GetQtFilter());
    } else {
        const QString one = QFileDialog::getOpenFileName(m_pParent, title, QString(), mfn_s_GetQtFilter());
        if (!one.isEmpty()) chosen << one;
    }
    if (chosen.isEmpty()) return IDCANCEL;
    // Taken from the first path alone; the others contribute just their file names, so all are
    // treated as lying in this folder.
    const std::string folder = QFileInfo(chosen.front()).absolutePath().toStdString();
    std::vector<std::string> names;
    for (const QString& path : chosen) names.push_back(QFileInfo(path).fileName().toStdString());
    mfn_v_SetSelection(folder, names);
    return IDOK;
}

std::string CKurmoFileDialog::mfn_s_GetNextPathName(size_t& pos) const {
    const char sep = m_bExplorer ? '\0' : ' ';
    const std::string& buffer = m_sFileName;
    auto entryEnd = [&](size_t from) {
        const size_t end = buffer.find(sep, from);
        return end == std::string::npos ? buffer.size() : end;
    };
    // Once the end is reached pos stays at kEnd, and further calls keep returning an empty string.
    if (pos == kEnd || pos >= buffer.size()) {
        pos = kEnd;
        return std::string();
    }
    const size_t folderEnd = entryEnd(0);
    if (pos == 0) {
        const size_t next = folderEnd + 1;
        // Nothing after the first entry means it is a full path, not a folder. For "/logs/a.log"
        // and its two zeros, folderEnd is 11 and the byte at 12 is zero, so the path is returned
        // whole.
        if (!m_bAllowMultiSelect || next >= buffer.size() || buffer[next] == '\0') {
            pos = kEnd;
            return buffer.substr(0, folderEnd);
        }
        pos = next;
    }
    const std::string folder = buffer.substr(0, folderEnd);
    const size_t nameEnd = entryEnd(pos);
    const std::string name = buffer.substr(pos, nameEnd - pos);
    pos = nameEnd + 1;
    // Marks the end while returning the last name, so a caller can test pos against kEnd before
    // asking again.
    if (pos >= buffer.size() || (m_bExplorer && buffer[pos] == '\0')) pos = kEnd;
    // A root folder already ends in a slash; this avoids "//a.log".
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

bool fn_b_BrowseForFolder(QWidget* owner, std::string& path) {
    const QString chosen = QFileDialog::getExistingDirectory(owner, QString(), QString::fromStdString(path),
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and path, which also gave the starting folder,
    // keeps its value.
    if (chosen.isEmpty()) return false;
    path = chosen.toStdString();
    return true;
}
