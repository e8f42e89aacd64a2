// The floor for fetching a SQLite table: step every row and put each value
// into the same kind of column buffers the result storage uses (8 bytes a
// number, text into an arena with an end offset), nothing else. What
// `tessaly-cli query --format count` takes beyond this is the price of the
// program's own work.
//
//   sqlite_floor FILE "select * from t"
#include "platform/data/GrowBuffer.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sqlite_floor FILE SQL\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, argv[2], -1, &st, nullptr) != SQLITE_OK)
        return 1;
    const int columns = sqlite3_column_count(st);
    std::vector<tessaly::TGrowBuffer> values(static_cast<std::size_t>(columns));
    std::vector<tessaly::TGrowBuffer> arenas(static_cast<std::size_t>(columns));
    std::int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            auto& v = values[static_cast<std::size_t>(c)];
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                v.AppendValue<std::int64_t>(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                v.AppendValue<double>(sqlite3_column_double(st, c));
                break;
            case SQLITE_NULL:
                v.AppendValue<std::int64_t>(0);
                break;
            default: {
                auto& a = arenas[static_cast<std::size_t>(c)];
                const void* p = sqlite3_column_blob(st, c);
                a.Append(p, static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                v.AppendValue<std::uint64_t>(a.Size());
                break;
            }
            }
        }
        ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::printf("%lld\n", static_cast<long long>(rows));
    return 0;
}
