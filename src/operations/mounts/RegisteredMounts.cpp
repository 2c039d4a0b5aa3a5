// SPDX-License-Identifier: MIT
#include "operations/mounts/RegisteredMounts.h"

#include "operations/threads/SaveFollower.h"
#include "operations/threads/WorkerJobs.h"
#include "platform/KelvanefsMount.h"
#include "platform/Logger.h"
#include "store/ModelContainer.h"
#include "store/RegisteredItem.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace kelvane::operations {

namespace {

// The id is ignored, so the same path registered again under a new id counts as the same item, and
// one path under another kind counts as a different item.
bool sameItem(const RegisteredPath& a, const RegisteredPath& b) { return a.path == b.path && a.kind == b.kind; }

bool contains(const std::vector<RegisteredPath>& items, const RegisteredPath& item)
{
    return std::any_of(items.begin(), items.end(), [&](const RegisteredPath& other) { return sameItem(other, item); });
}

}  // namespace

// Any service state other than dead, unreachable and notAnswering becomes notMounted; the refusal
// names the mount point when the service reports one, else the item's folder.
MountRefusal lostMountRefusal(const platform::MountService& service, const std::filesystem::path& folder)
{
    using State = platform::MountService::State;
    using Kind = MountRefusal::Kind;
    const std::filesystem::path point = service.mountPoint.empty() ? folder : service.mountPoint;
    switch (service.state) {
    case State::dead: return {Kind::daemonEnded, point, {}};
    case State::unreachable: return {Kind::unreachable, point, {}};
    case State::notAnswering:
        return {Kind::notAnswering, point,
                service.daemonStopped ? "kelvanefs（PID " + std::to_string(service.daemon) + "）が停止しています"
                                      : std::string()};
    case State::noMount:
    case State::served: break;
    }
    return {Kind::notMounted, point, {}};
}

// Reverses lostMountRefusal for the lost kinds, e.g. dead gives daemonEnded, which gives dead
// again; every other kind, notMounted included, maps to noMount.
platform::MountService::State lostMountState(const MountRefusal& refusal)
{
    using State = platform::MountService::State;
    switch (refusal.kind) {
    case MountRefusal::Kind::daemonEnded: return State::dead;
    case MountRefusal::Kind::unreachable: return State::unreachable;
    case MountRefusal::Kind::notAnswering: return State::notAnswering;
    default: return State::noMount;
    }
}

// Moved by value to the worker and back, so the worker never touches the object's own members.
struct RegisteredMounts::Batch {
    std::vector<RegisteredPath> toServe;
    std::vector<RegisteredPath> released;
    // The whole current registration list, against which releaseIfUnneeded checks whether a
    // released mount is still needed.
    std::vector<RegisteredPath> remaining;
    std::vector<MountOutcome> outcomes;  // of toServe, in its order
    // False on the first follow, so the refusals found at start-up are not announced as newly
    // refused items.
    bool announce = false;               // refusals of new items are told
};

// The keeper is shared so that worker tasks keep it alive even if this object is destroyed first;
// saves of registered items trigger follow, and the timer triggers watch.
RegisteredMounts::RegisteredMounts(store::ModelContainer& container, MountKeeper keeper, QObject* parent)
    : QObject(parent), container_(container), keeper_(std::make_shared<const MountKeeper>(std::move(keeper)))
{
    new SaveFollower(container_, {store::RegisteredItem::entityName}, [this] { follow(); }, this);
    watch_.setInterval(kWatchInterval);
    connect(&watch_, &QTimer::timeout, this, &RegisteredMounts::watch);
    watch_.start();
    follow();
}

RegisteredMounts::~RegisteredMounts() = default;

// Outcomes are keyed by path alone; an item with no batch finished for it yet has none.
std::optional<MountOutcome> RegisteredMounts::outcome(const std::filesystem::path& item) const
{
    const auto found = outcomes_.find(item);
    if (found == outcomes_.end())
        return std::nullopt;
    return found->second;
}

// Linear scan of known_ for the first item with that id; an unknown id, or an item with no outcome
// yet, gives nothing.
std::optional<MountOutcome> RegisteredMounts::outcomeOf(const store::Uuid& item) const
{
    for (const RegisteredPath& known : known_)
        if (known.id == item)
            return outcome(known.path);
    return std::nullopt;
}

void RegisteredMounts::watch()
{
    // A running batch, watch or serveAgain would overwrite or race with this look, so the tick is
    // skipped; the next timer tick tries again.
    if (working_ || watching_ || servingAgain_ > 0 || known_.empty())
        return;
    // Where each item stands now: served, lost since, or as it was. The
    // keeper's own refusals (no FUSE, the home folder, ...) stay until a
    // mount serves the item after all.
    struct Look {
        RegisteredPath item;
        std::optional<MountOutcome> before;
        std::optional<MountOutcome> now;
    };
    std::vector<Look> looks;
    for (const RegisteredPath& item : known_)
        if (const auto before = outcome(item.path))
            looks.push_back({item, before, std::nullopt});
    if (looks.empty())
        return;
    watching_ = true;
    runForOutcome<std::vector<Look>>(
        [looks = std::move(looks)]() mutable {
            for (Look& look : looks) {
                const std::filesystem::path folder = folderToServe(look.item.path, look.item.kind);
                const platform::MountService service = platform::mountServiceOf(folder);
                const auto* refusal = std::get_if<MountRefusal>(&*look.before);
                // A served item that is still served yields no new outcome, even if the mount
                // point differs; only a refusal turns into MountServed.
                if (service.state == platform::MountService::State::served) {
                    if (refusal)
                        look.now = MountServed{service.mountPoint};
                } else if (!refusal || refusal->isLostMount()) {
                    look.now = lostMountRefusal(service, folder);
                }
            }
            return std::move(looks);
        },
        [self = QPointer<RegisteredMounts>(this), round = round_](TaskOutcome<std::vector<Look>> outcome) {
            if (!self)
                return;
            // Cleared before the result is examined, so an exception in the worker does not stop
            // later ticks.
            self->watching_ = false;
            std::vector<Look> looks;
            try {
                looks = std::move(outcome).get();
            } catch (const std::exception& error) {
                platform::Logger::data().error("looking at the mounts failed: %{public}s", error.what());
                return;
            }
            // A batch or a mount since knows better.
            if (round != self->round_)
                return;
            bool changed = false;
            for (const Look& look : looks) {
                // Skipped when nothing new was seen, nothing changed, or the main thread changed
                // the outcome meanwhile, for example an item released and erased, whose missing
                // outcome no longer equals before.
                if (!look.now || look.now == look.before || self->outcome(look.item.path) != look.before)
                    continue;
                if (const auto* lost = std::get_if<MountRefusal>(&*look.now))
                    platform::Logger::data().error("the kelvanefs mount of %{private}s is lost: %{public}s",
                                                   look.item.path, lost->text());
                else
                    platform::Logger::data().info("a kelvanefs mount serves %{private}s again", look.item.path);
                self->outcomes_.insert_or_assign(look.item.path, *look.now);
                changed = true;
            }
            if (changed)
                emit self->changed();
        });
}

void RegisteredMounts::serveAgain(const RegisteredPath& item, std::function<void(const MountOutcome&)> done)
{
    // Bumping round_ drops any watch already in flight, and servingAgain_ keeps new watches out
    // until this mount attempt returns.
    ++round_;
    ++servingAgain_;
    runForOutcome<MountOutcome>(
        [keeper = keeper_, item] { return keeper->ensureServed(item.path, item.kind); },
        [self = QPointer<RegisteredMounts>(this), path = item.path, done = std::move(done)](
            TaskOutcome<MountOutcome> outcome) {
            if (!self)
                return;
            --self->servingAgain_;
            MountOutcome result;
            try {
                result = std::move(outcome).get();
            } catch (const std::exception& error) {
                platform::Logger::data().error("mounting again failed: %{public}s", error.what());
                // A thrown error is still recorded as a mountFailed refusal carrying the error
                // message, so the item never keeps a stale outcome.
                result = MountRefusal{MountRefusal::Kind::mountFailed, path, error.what()};
            }
            self->outcomes_.insert_or_assign(path, result);
            // The caller looks at its rows again first, so that those who
            // follow `changed` find them being looked at already.
            if (done)
                done(result);
            // Checked again because done runs the caller's code, which may delete this object.
            if (self)
                emit self->changed();
        });
}

void RegisteredMounts::follow()
{
    // A batch is already running; again_ makes its completion run follow once more, so saves
    // during the batch are not lost.
    if (working_) {
        again_ = true;
        return;
    }
    std::vector<RegisteredPath> current;
    try {
        current = registeredPaths(container_.mainContext());
    } catch (const std::exception& error) {
        platform::Logger::data().error("registered items fetch failed: %{public}s", error.what());
        return;
    }
    Batch batch;
    // The first call reads false and leaves true behind, so only later batches announce refusals.
    batch.announce = std::exchange(followed_, true);
    for (const RegisteredPath& item : current) {
        const auto found = outcomes_.find(item.path);
        // Served again: items with no outcome, refused ones, and items new to known_, which
        // include a path that stays registered under another kind.
        if (found == outcomes_.end() || !std::holds_alternative<MountServed>(found->second) || !contains(known_, item))
            batch.toServe.push_back(item);
    }
    for (const RegisteredPath& item : known_)
        if (!contains(current, item))
            batch.released.push_back(item);
    batch.remaining = current;
    // Updated before the worker runs, so outcomeOf already resolves ids of the new list; watch
    // stays blocked by working_ until the batch ends.
    known_ = std::move(current);
    if (batch.toServe.empty() && batch.released.empty())
        return;

    working_ = true;
    // Makes any watch result taken before this batch stale.
    ++round_;
    runForOutcome<Batch>(
        [keeper = keeper_, batch = std::move(batch)]() mutable {
            // Outcomes come back one per toServe item, in order; what releaseIfUnneeded reports is
            // not kept.
            batch.outcomes = keeper->ensureServed(batch.toServe);
            for (const RegisteredPath& item : batch.released)
                keeper->releaseIfUnneeded(item, batch.remaining);
            return std::move(batch);
        },
        [self = QPointer<RegisteredMounts>(this)](TaskOutcome<Batch> outcome) {
            if (!self)
                return;
            self->working_ = false;
            try {
                Batch done = std::move(outcome).get();
                // Erasing comes before inserting, so a path released under one kind and served
                // under another ends up with the new outcome.
                for (const RegisteredPath& item : done.released)
                    self->outcomes_.erase(item.path);
                // Bounded by both sizes, so a shorter outcomes list cannot be read past its end.
                for (std::size_t i = 0; i < done.toServe.size() && i < done.outcomes.size(); ++i) {
                    const auto before = self->outcomes_.find(done.toServe[i].path);
                    // Only a path with no outcome before this batch counts as new; a refused item
                    // that is retried is not announced again.
                    const bool isNew = done.announce && before == self->outcomes_.end();
                    self->outcomes_.insert_or_assign(done.toServe[i].path, done.outcomes[i]);
                    if (const auto* refusal = std::get_if<MountRefusal>(&done.outcomes[i]); refusal && isNew)
                        emit self->newItemRefused(done.toServe[i].path, *refusal);
                }
            } catch (const std::exception& error) {
                platform::Logger::data().error("keeping the mounts failed: %{public}s", error.what());
            }
            // Emitted even when the batch threw, and only after working_ is clear, so a queued
            // follow can start at once.
            emit self->changed();
            if (std::exchange(self->again_, false))
                self->follow();
        });
}

}  // namespace kelvane::operations
