// Copyright (c) Kurmo Rivex developers.
#include "dialogs/PasswordSecureEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

constexpr int kMinDecoyBuffer = 30;

// The accessible face of the field: its value is the decoy, never the text.
class CPasswordAccessible : public QAccessibleWidget {
public:
    explicit CPasswordAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}
    QString text(QAccessible::Text t) const override {
        // 256 is above kMinDecoyBuffer, so a request gets the decoy and not the empty answer.
        // Other kinds of text come from the base class.
        if (t == QAccessible::Value || t == QAccessible::Name)
            return static_cast<const CPasswordSecureEdit*>(widget())->mfn_s_AnswerGetText(256);
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* fn_p_PasswordAccessibleFactory(const QString& className, QObject* object) {
    // Returning null for other classes lets Qt go on to its other factories.
    if (className == QLatin1String("CPasswordSecureEdit") && object && object->isWidgetType())
        return new CPasswordAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

CPasswordSecureEdit::CPasswordSecureEdit(QWidget* parent) : QLineEdit(parent) {
    // The static makes the first field constructed install the factory, once for the whole
    // program.
    static const bool installed = [] {
        QAccessible::installFactory(fn_p_PasswordAccessibleFactory);
        return true;
    }();
    (void)installed;
    setEchoMode(QLineEdit::Password);
}

CPasswordSecureEdit::~CPasswordSecureEdit() = default;

std::string CPasswordSecureEdit::mfn_s_GetPassword() {
    // The flag is up only for this one call. mfn_s_AnswerGetText tests it before the buffer size,
    // which is why -1 still yields the whole text.
    m_bAllow = true;
    const std::string password = mfn_s_AnswerGetText(-1).toStdString();
    m_bAllow = false;
    return password;
}

QString CPasswordSecureEdit::mfn_s_AnswerGetText(int bufferSize) const {
    if (m_bAllow) return text();
    if (bufferSize < kMinDecoyBuffer) return QString();
    return QString::fromLatin1(kDecoy);
}
