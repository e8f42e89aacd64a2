#pragma once

#include "platform/data/FieldType.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace tessaly {

// One parameter of a query, named after its marker in the SQL text. Its
// value is unassigned (never set), null, or a value; values are bound to the
// statement, never pasted into its text.
class TParameter {
public:
    TParameter() = default;
    explicit TParameter(QString name) : name_(std::move(name)) {}

    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }

    // ftUnknown until a value or a type is given; text values make it ftWideString.
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType type) { dataType_ = type; }

    bool IsAssigned() const { return state_ != State::Unassigned; }
    bool IsNull() const { return state_ == State::Null; }

    // The value; an invalid QVariant when null or unassigned.
    QVariant Value() const { return state_ == State::Value ? value_ : QVariant(); }
    // An invalid or null QVariant makes the parameter null.
    void SetValue(const QVariant& value);
    void SetNull();
    // The value as text: empty for null and unassigned.
    QString AsString() const;
    void SetAsString(const QString& text);
    // Back to unassigned.
    void Clear();

private:
    enum class State { Unassigned, Null, Value };

    QString name_;
    TFieldType dataType_ = ftUnknown;
    State state_ = State::Unassigned;
    QVariant value_;
};

// The parameters of a query in marker order; a name used twice gives two
// parameters of that name.
class TParameters {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    bool IsEmpty() const { return items_.isEmpty(); }
    TParameter& Items(int index) { return items_[index]; }
    const TParameter& Items(int index) const { return items_[index]; }
    TParameter& operator[](int index) { return items_[index]; }
    const TParameter& operator[](int index) const { return items_[index]; }

    // The first parameter of that name (case-insensitive), or nullptr.
    TParameter* FindParam(const QString& name);
    const TParameter* FindParam(const QString& name) const;
    // The first parameter of that name; throws "Parameter 'x' not found".
    TParameter& ParamByName(const QString& name);

    TParameter& AddParameter(const QString& name);
    void Clear() { items_.clear(); }
    QStringList Names() const;

    // Gives every parameter the value and type of the first parameter of the
    // same name in `source`; those without a namesake keep theirs.
    void AssignValues(const TParameters& source);

private:
    QList<TParameter> items_;
};

} // namespace tessaly
