#pragma once

#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace tessaly::test {

// Every test starts with an empty settings store of its own.
class StoreTest : public ::testing::Test {
protected:
    ConfigHomeGuard home_;

public:
    // Opens (creating) the key and hands it to `fill`.
    static void withKey(const QString& path, const std::function<void(TRegistry&)>& fill) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(path, true)) << path.toStdString();
        fill(reg);
    }

    static void putInt(const QString& path, const QString& name, std::int32_t value) {
        withKey(path, [&](TRegistry& reg) { reg.WriteInteger(name, value); });
    }

    static void putString(const QString& path, const QString& name, const QString& value) {
        withKey(path, [&](TRegistry& reg) { reg.WriteString(name, value); });
    }

    static bool keyExists(const QString& path) {
        TRegistry reg;
        return reg.KeyExists(path);
    }

    static QStringList valueNames(const QString& path) {
        TRegistry reg;
        if (!reg.OpenKey(path, false))
            return {};
        return reg.GetValueNames();
    }

    static QStringList keyNames(const QString& path) {
        TRegistry reg;
        if (!reg.OpenKey(path, false))
            return {};
        return reg.GetKeyNames();
    }

    static std::int32_t readInt(const QString& path, const QString& name) {
        TRegistry reg;
        EXPECT_TRUE(reg.OpenKey(path, false)) << path.toStdString();
        return reg.ReadInteger(name);
    }
};

// Runs `action` and answers the message of the tessaly::Exception it throws,
// or "(no error)".
template <typename F> QString errorOf(F&& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

} // namespace tessaly::test
