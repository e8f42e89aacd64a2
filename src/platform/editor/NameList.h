#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace tessaly {

// A list of names that tells its users when it changes: the highlighter's
// table names and the completion list's items. Handed out as the object
// itself, so that the owner of the editor can fill it in place.
//
// Filling it one name at a time between BeginUpdate and EndUpdate announces
// the change once, at the end.
class TNameList : public QObject {
    Q_OBJECT

public:
    explicit TNameList(QObject* parent = nullptr);

    int Count() const { return static_cast<int>(items_.size()); }
    const QString& Strings(int index) const { return items_.at(index); }
    const QString& operator[](int index) const { return items_.at(index); }
    const QStringList& Items() const { return items_; }
    // The position of `name`, compared without regard to case, or -1.
    int IndexOf(const QString& name) const;

    void Add(const QString& name);
    void AddStrings(const QStringList& names);
    void Delete(int index);
    void Clear();
    void Assign(const TNameList& source);
    void Assign(const QStringList& names);

    // The names one per line, each line ended by CR LF.
    QString Text() const;
    // Takes one name per line; CR LF, LF and CR all end a line.
    void SetText(const QString& text);

    void BeginUpdate();
    void EndUpdate();

signals:
    void Changed();

private:
    void NotifyChanged();

    QStringList items_;
    int updateCount_ = 0;
    bool changedWhileUpdating_ = false;
};

} // namespace tessaly
