#include "platform/vcl/ActionUpdater.h"

#include "platform/vcl/ErrorBox.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <utility>

namespace tessaly {

TActionUpdater::TActionUpdater(QObject* parent) : QObject(parent) {
    QCoreApplication* app = QCoreApplication::instance();
    QAbstractEventDispatcher* dispatcher =
        app != nullptr ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
    if (dispatcher != nullptr)
        idleConnection_ = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                                  &TActionUpdater::UpdateNow);
}

TActionUpdater::~TActionUpdater() {
    disconnect(idleConnection_);
}

void TActionUpdater::AddRule(QAction* action, std::function<bool()> enabledWhen) {
    AddEntry(action, Rule{0, action, std::move(enabledWhen), {}});
}

void TActionUpdater::AddUpdate(QAction* action, std::function<void()> update) {
    AddEntry(action, Rule{0, action, {}, std::move(update)});
}

void TActionUpdater::AddEntry(QAction* action, Rule rule) {
    if (action == nullptr)
        return;
    rule.Id = nextId_++;
    rules_.push_back(rule);
    // Runs once at once, so the action never shows a stale state before the
    // first idle moment.
    if (running_)
        return;
    running_ = true;
    const bool ok = RunRule(rule);
    running_ = false;
    if (!ok)
        std::erase_if(rules_, [&rule](const Rule& r) { return r.Id == rule.Id; });
}

void TActionUpdater::RemoveRules(QAction* action) {
    std::erase_if(rules_, [action](const Rule& rule) { return rule.Action == action; });
}

bool TActionUpdater::RunRule(const Rule& rule) {
    QAction* action = rule.Action.data();
    if (action == nullptr)
        return true;
    try {
        if (rule.EnabledWhen) {
            const bool enabled = rule.EnabledWhen();
            // Only a real change touches the action: a change repaints menus
            // and tool buttons, which wakes the event loop and would bring us
            // straight back here.
            if (action->isEnabled() != enabled)
                action->setEnabled(enabled);
        } else if (rule.Update) {
            rule.Update();
        }
        return true;
    } catch (...) {
        action->setEnabled(false);
        ShowCurrentException();
        return false;
    }
}

void TActionUpdater::UpdateNow() {
    // A rule that fails shows a modal box, whose event loop falls idle in turn;
    // the rules do not run again until this round is over.
    if (running_)
        return;
    running_ = true;
    std::vector<quint64> failed;
    // Copy, as a rule may add or remove rules (or delete its action) meanwhile.
    const std::vector<Rule> round = rules_;
    for (const Rule& rule : round) {
        if (!RunRule(rule))
            failed.push_back(rule.Id);
    }
    std::erase_if(rules_, [&failed](const Rule& rule) {
        return rule.Action.isNull() ||
               std::find(failed.begin(), failed.end(), rule.Id) != failed.end();
    });
    running_ = false;
}

} // namespace tessaly
