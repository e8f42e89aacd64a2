#include "platform/editor/NameList.h"

#include <QRegularExpression>

namespace tessaly {

TNameList::TNameList(QObject* parent) : QObject(parent) {}

int TNameList::IndexOf(const QString& name) const {
    for (int i = 0; i < Count(); ++i) {
        if (items_[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TNameList::Add(const QString& name) {
    items_.append(name);
    NotifyChanged();
}

void TNameList::AddStrings(const QStringList& names) {
    if (names.isEmpty())
        return;
    items_.append(names);
    NotifyChanged();
}

void TNameList::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    items_.removeAt(index);
    NotifyChanged();
}

void TNameList::Clear() {
    if (items_.isEmpty())
        return;
    items_.clear();
    NotifyChanged();
}

void TNameList::Assign(const TNameList& source) {
    if (&source != this)
        Assign(source.items_);
}

void TNameList::Assign(const QStringList& names) {
    items_ = names;
    NotifyChanged();
}

QString TNameList::Text() const {
    QString text;
    for (const QString& item : items_) {
        text += item;
        text += QStringLiteral("\r\n");
    }
    return text;
}

void TNameList::SetText(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineBreak);
    // A final line break ends the last line; it does not start a new one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    Assign(lines);
}

void TNameList::BeginUpdate() {
    ++updateCount_;
}

void TNameList::EndUpdate() {
    if (updateCount_ == 0)
        return;
    if (--updateCount_ == 0 && changedWhileUpdating_) {
        changedWhileUpdating_ = false;
        emit Changed();
    }
}

void TNameList::NotifyChanged() {
    if (updateCount_ > 0) {
        changedWhileUpdating_ = true;
        return;
    }
    emit Changed();
}

} // namespace tessaly
