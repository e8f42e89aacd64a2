#include "platform/data/Parameters.h"

#include "platform/vcl/Exception.h"

namespace tessaly {

void TParameter::SetValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        SetNull();
        return;
    }
    value_ = value;
    state_ = State::Value;
    if (dataType_ == ftUnknown) {
        switch (value.typeId()) {
        case QMetaType::Bool:
            dataType_ = ftBoolean;
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
            dataType_ = ftInteger;
            break;
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            dataType_ = ftLargeint;
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            dataType_ = ftFloat;
            break;
        case QMetaType::QDate:
            dataType_ = ftDate;
            break;
        case QMetaType::QTime:
            dataType_ = ftTime;
            break;
        case QMetaType::QDateTime:
            dataType_ = ftDateTime;
            break;
        case QMetaType::QByteArray:
            dataType_ = ftVarBytes;
            break;
        default:
            dataType_ = ftWideString;
            break;
        }
    }
}

void TParameter::SetNull() {
    value_ = QVariant();
    state_ = State::Null;
}

QString TParameter::AsString() const {
    if (state_ != State::Value)
        return {};
    if (value_.typeId() == QMetaType::Bool)
        return value_.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value_.toString();
}

void TParameter::SetAsString(const QString& text) {
    SetValue(QVariant(text));
}

void TParameter::Clear() {
    value_ = QVariant();
    state_ = State::Unassigned;
}

TParameter* TParameters::FindParam(const QString& name) {
    for (auto& p : items_)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const TParameter* TParameters::FindParam(const QString& name) const {
    return const_cast<TParameters*>(this)->FindParam(name);
}

TParameter& TParameters::ParamByName(const QString& name) {
    if (TParameter* p = FindParam(name))
        return *p;
    throw Exception(QStringLiteral("Parameter '%1' not found").arg(name));
}

TParameter& TParameters::AddParameter(const QString& name) {
    items_.append(TParameter(name));
    return items_.last();
}

QStringList TParameters::Names() const {
    QStringList names;
    for (const auto& p : items_)
        names.append(p.Name());
    return names;
}

void TParameters::AssignValues(const TParameters& source) {
    for (auto& p : items_) {
        if (const TParameter* old = source.FindParam(p.Name())) {
            const QString name = p.Name();
            p = *old;
            p.SetName(name);
        }
    }
}

} // namespace tessaly
