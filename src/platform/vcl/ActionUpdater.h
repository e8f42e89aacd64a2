#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;

namespace tessaly {

// Runs the update rules of a window's actions whenever the application falls
// idle, i.e. when the GUI thread's event loop is about to wait for events, so
// enabled states follow the model without timers or polling. Rules run often:
// they must be cheap and must not open windows.
//
// A rule that fails is shown once in the default error box, its action is
// disabled and the rule is dropped; a broken rule would otherwise fail again
// at every idle moment.
class TActionUpdater : public QObject {
    Q_OBJECT
public:
    explicit TActionUpdater(QObject* parent = nullptr);
    ~TActionUpdater() override;

    // The action is enabled exactly when `enabledWhen` answers true.
    void AddRule(QAction* action, std::function<bool()> enabledWhen);
    // The handler sets whatever it likes on the action (acConnectUpdate style).
    void AddUpdate(QAction* action, std::function<void()> update);
    // Forgets every rule of `action`.
    void RemoveRules(QAction* action);
    int RuleCount() const { return static_cast<int>(rules_.size()); }

    // Runs every rule now (the idle hook calls this).
    void UpdateNow();

private:
    struct Rule {
        quint64 Id = 0;
        QPointer<QAction> Action;
        std::function<bool()> EnabledWhen;
        std::function<void()> Update;
    };

    void AddEntry(QAction* action, Rule rule);
    bool RunRule(const Rule& rule);

    std::vector<Rule> rules_;
    quint64 nextId_ = 1;
    QMetaObject::Connection idleConnection_;
    bool running_ = false;
};

} // namespace tessaly
