#pragma once

#include "FuzzSupport.h"

#include "platform/data/SqlMarkers.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace tessaly::fuzz {

// How the SQL targets read their input: the first byte picks the quoting
// rules, one bit each, and the rest is the SQL text.
struct TSqlInput {
    TSqlDialect Dialect;
    QString Sql;
};

// False for an empty input, which holds no dialect byte.
inline bool ReadSqlInput(const std::uint8_t* data, std::size_t size, TSqlInput& input) {
    if (size == 0)
        return false;
    input.Dialect.BracketIdentifiers = data[0] & 1;
    input.Dialect.BackslashEscapes = data[0] & 2;
    input.Dialect.NestedComments = data[0] & 4;
    input.Sql = QString::fromUtf8(Bytes(data + 1, size - 1));
    return true;
}

} // namespace tessaly::fuzz
