// SPDX-License-Identifier: MIT
#include "fs/NodeTable.h"

#include <utility>
#include <vector>

namespace kelvane::fs {

namespace {

// Both seconds and nanoseconds must match, so two times within the same second but a nanosecond
// apart count as different.
bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

// The root gets an entry in nodes_ only, never in byName_, so buildPath stops at it and its path
// comes out as "".
NodeTable::NodeTable()
{
    Node root;
    root.lookups = 1;  // the kernel never forgets the root
    nodes_.emplace(rootId, std::move(root));
}

// Compares the inode number and the change time only, not the device; the kept probe's records
// stay usable while both are unchanged.
bool NodeTable::Probe::holdsFor(const platform::FileStat& raw) const
{
    return view.ino == raw.ino && sameTime(view.ctime, raw.ctime);
}

NodeTable::Id NodeTable::lookUp(Id parent, const std::string& name)
{
    std::lock_guard lock(mutex_);
    return lookUpLocked(parent, name);
}

// The result vector is sized before the lock is taken, so its allocation does not extend the
// locked span. A name given twice yields the same id twice and counts two lookups.
std::vector<NodeTable::Listed> NodeTable::lookUpAll(Id parent, const std::vector<std::string>& names)
{
    std::vector<Listed> listed(names.size());
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < names.size(); ++i) {
        listed[i].id = lookUpLocked(parent, names[i]);
        // This copies the probe as it was kept at lookup time; a node that is new here has none,
        // so its Listed.probe is empty.
        listed[i].probe = nodes_.at(listed[i].id).probe;
    }
    return listed;
}

// Each gone entry gives back exactly the one lookup that lookUpAll counted for it. A probed entry
// is stored only if its node still exists, since the kernel may have forgotten it between the two
// calls.
void NodeTable::settle(const std::vector<Listed>& listed)
{
    std::lock_guard lock(mutex_);
    for (const Listed& entry : listed) {
        if (entry.gone)
            forgetLocked(entry.id, 1);
        else if (const auto found = nodes_.find(entry.id); entry.probed && found != nodes_.end() && entry.probe)
            setProbe(entry.id, found->second, *entry.probe);
    }
}

// The caller holds mutex_, and parent must be a node in nodes_. A name already indexed counts one
// more lookup on its node. A new name gets the next id, which is never handed out again.
NodeTable::Id NodeTable::lookUpLocked(Id parent, const std::string& name)
{
    if (const auto found = byName_.find({parent, name}); found != byName_.end()) {
        Node& node = nodes_.at(found->second);
        ++node.lookups;
        node.attributesOut = true;
        return found->second;
    }
    const Id id = nextId_++;
    Node node;
    node.parent = parent;
    node.name = name;
    node.lookups = 1;
    node.attributesOut = true;
    nodes_.emplace(id, std::move(node));
    byName_.emplace(Key{parent, name}, id);
    // The parent's children count keeps it alive in dropIfUnused after its own lookups reach zero,
    // because a child's path is built through it.
    ++nodes_.at(parent).children;
    return id;
}

void NodeTable::forget(Id id, std::uint64_t count)
{
    std::lock_guard lock(mutex_);
    forgetLocked(id, count);
}

// Unknown ids and the root are ignored. The count is clamped so lookups never go below zero: with
// lookups 2 and count 5, lookups becomes 0.
void NodeTable::forgetLocked(Id id, std::uint64_t count)
{
    const auto found = nodes_.find(id);
    if (found == nodes_.end() || id == rootId)
        return;
    found->second.lookups -= std::min(count, found->second.lookups);
    dropIfUnused(id);
}

// Walks upward. For example, if node 7 sits in folder 5 under the root and 7 loses its last
// lookup, 7 is erased and 5's children drops from 1 to 0. If 5 has no lookups left, it is erased
// next, and the walk stops at the root.
void NodeTable::dropIfUnused(Id id)
{
    // A parent goes once its last child went: a path is built through it.
    while (id != rootId) {
        const auto found = nodes_.find(id);
        if (found == nodes_.end() || found->second.lookups != 0 || found->second.children != 0)
            return;
        const Id parent = found->second.parent;
        // Both indexes are cleared before the erase, so neither byName_ nor byInode_ keeps an id
        // that nodes_ no longer has.
        unname(id, found->second);
        unindex(id, found->second);
        nodes_.erase(found);
        if (const auto up = nodes_.find(parent); up != nodes_.end())
            --up->second.children;
        id = parent;
    }
}

void NodeTable::unname(Id id, Node& node)
{
    if (!node.named)
        return;
    node.named = false;
    // The entry is erased only while it still maps to this id, because a rename or a new lookup
    // may have given the same (parent, name) to another node since.
    if (const auto found = byName_.find({node.parent, node.name}); found != byName_.end() && found->second == id)
        byName_.erase(found);
}

// Collects name pointers from the node up to the root, then joins them in reverse: root ← 3 "a" ←
// 9 "b" gives "a/b". An unnamed node anywhere on the way makes the whole path fail. The pointers
// stay valid because the lock is held throughout.
bool NodeTable::buildPath(Id id, std::string& out) const
{
    std::vector<const std::string*> names;
    while (id != rootId) {
        const auto found = nodes_.find(id);
        if (found == nodes_.end() || !found->second.named)
            return false;
        names.push_back(&found->second.name);
        id = found->second.parent;
    }
    out.clear();
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!out.empty())
            out.push_back('/');
        out += **name;
    }
    return true;
}

std::optional<std::string> NodeTable::path(Id id) const
{
    std::lock_guard lock(mutex_);
    std::string out;
    if (!buildPath(id, out))
        return std::nullopt;
    return out;
}

// Does not check that `name` exists in parent. Under the root, "x" gives "x" with no leading
// slash.
std::optional<std::string> NodeTable::childPath(Id parent, const std::string& name) const
{
    std::lock_guard lock(mutex_);
    std::string out;
    if (!buildPath(parent, out))
        return std::nullopt;
    if (!out.empty())
        out.push_back('/');
    out += name;
    return out;
}

// Only the name goes. The node keeps its lookups and its record until the kernel forgets it, while
// path() returns nothing for it.
void NodeTable::removed(Id parent, const std::string& name)
{
    std::lock_guard lock(mutex_);
    const auto found = byName_.find({parent, name});
    if (found == byName_.end())
        return;
    const Id id = found->second;
    unname(id, nodes_.at(id));
}

void NodeTable::renamed(Id parent, const std::string& name, Id newParent, const std::string& newName, bool exchange)
{
    std::lock_guard lock(mutex_);
    const auto source = byName_.find({parent, name});
    const auto target = byName_.find({newParent, newName});
    const std::optional<Id> moving = source != byName_.end() ? std::optional(source->second) : std::nullopt;
    const std::optional<Id> replaced = target != byName_.end() ? std::optional(target->second) : std::nullopt;
    if (source != byName_.end())
        byName_.erase(source);
    // The key is looked up again instead of erasing `target`, because when source and target are
    // the same key, erasing `source` already invalidated `target`.
    if (const auto again = byName_.find({newParent, newName}); again != byName_.end())
        byName_.erase(again);

    // Moves one count of children from the old folder to the new one when the folder changes, then
    // overwrites the name index.
    const auto place = [&](Id id, Id folder, const std::string& entry) {
        Node& node = nodes_.at(id);
        if (node.parent != folder) {
            --nodes_.at(node.parent).children;
            ++nodes_.at(folder).children;
            node.parent = folder;
        }
        node.name = entry;
        node.named = true;
        byName_[{folder, entry}] = id;
    };
    // For an exchange, the node that was at the target takes the source's name. Otherwise it only
    // loses its name and stays known until forgotten.
    if (replaced) {
        if (exchange)
            place(*replaced, parent, name);
        else
            nodes_.at(*replaced).named = false;
    }
    // The moving node is placed last, so its entry at (newParent, newName) is the one that stays.
    if (moving)
        place(*moving, newParent, newName);
}

std::optional<NodeTable::Probe> NodeTable::probe(Id id) const
{
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(id);
    if (found == nodes_.end())
        return std::nullopt;
    return found->second.probe;
}

void NodeTable::storeProbe(Id id, const Probe& probe)
{
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(id);
    if (found != nodes_.end())
        setProbe(id, found->second, probe);
}

// Another inode at the name has attributes of its own.
void NodeTable::setProbe(Id id, Node& node, const Probe& probe)
{
    // Sameness is decided by device and inode only, not by change time, so a fresher probe of the
    // same inode keeps its index entry and its absence notes.
    const bool sameInode = node.probe && node.probe->view.dev == probe.view.dev && node.probe->view.ino == probe.view.ino;
    // A different inode at the name clears the absence bits and bumps the generation, so a
    // noteAbsent based on the old inode is dropped.
    if (node.probe && !sameInode) {
        node.absent = 0;
        ++node.absentGeneration;
    }
    // This branch also covers a first probe; unindex then does nothing because the node has no
    // probe yet.
    if (!sameInode) {
        unindex(id, node);
        byInode_[{probe.view.dev, probe.view.ino}].push_back(id);
    }
    node.probe = probe;
}

void NodeTable::unindex(Id id, const Node& node)
{
    if (!node.probe)
        return;
    const auto found = byInode_.find({node.probe->view.dev, node.probe->view.ino});
    if (found == byInode_.end())
        return;
    // An empty list is removed, so byInode_ holds only inodes that still have nodes.
    std::erase(found->second, id);
    if (found->second.empty())
        byInode_.erase(found);
}

std::vector<NodeTable::Id> NodeTable::nodesOf(dev_t dev, ino_t ino) const
{
    std::lock_guard lock(mutex_);
    const auto found = byInode_.find({dev, ino});
    return found == byInode_.end() ? std::vector<Id>() : found->second;
}

std::vector<NodeTable::Id> NodeTable::otherNames(Id id) const
{
    std::lock_guard lock(mutex_);
    const auto node = nodes_.find(id);
    if (node == nodes_.end() || !node->second.probe)
        return {};
    const auto found = byInode_.find({node->second.probe->view.dev, node->second.probe->view.ino});
    // A list of fewer than two holds only this node itself.
    if (found == byInode_.end() || found->second.size() < 2)
        return {};
    std::vector<Id> others;
    for (const Id other : found->second)
        if (other != id)
            others.push_back(other);
    return others;
}

void NodeTable::attributesAsked(Id id)
{
    std::lock_guard lock(mutex_);
    if (const auto found = nodes_.find(id); found != nodes_.end())
        found->second.attributesOut = true;
}

bool NodeTable::takeAttributesOut(Id id)
{
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(id);
    // Returns the flag and clears it: after a lookup the first call gives true and the next gives
    // false, until attributesAsked or another lookup sets it again.
    return found != nodes_.end() && std::exchange(found->second.attributesOut, false);
}

bool NodeTable::knownAbsent(Id id, Absent which, std::uint64_t& generation) const
{
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(id);
    if (found == nodes_.end()) {
        generation = UINT64_MAX;  // nothing to note
        return false;
    }
    generation = found->second.absentGeneration;
    return (found->second.absent & static_cast<std::uint8_t>(which)) != 0;
}

void NodeTable::noteAbsent(Id id, Absent which, std::uint64_t generation)
{
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(id);
    if (found == nodes_.end())
        return;
    // Notes only if no forgetting happened since the read. If generation 4 was read and
    // forgetAbsent moved the node to 5 in between, the note is dropped and a possibly stale
    // absence is not kept.
    if (found->second.absentGeneration == generation)
        found->second.absent |= static_cast<std::uint8_t>(which);
}

void NodeTable::forgetAbsent(Id id)
{
    std::lock_guard lock(mutex_);
    if (const auto found = nodes_.find(id); found != nodes_.end()) {
        found->second.absent = 0;
        ++found->second.absentGeneration;
    }
}

void NodeTable::forgetAllAbsent()
{
    std::lock_guard lock(mutex_);
    for (auto& [id, node] : nodes_) {
        node.absent = 0;
        ++node.absentGeneration;
    }
}

bool NodeTable::contentsChanged(Id id, const platform::FileStat& view)
{
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(id);
    if (found == nodes_.end())
        return true;
    Node& node = found->second;
    // openedSize starts at -1, so the first call for a node always reports a change. The new pair
    // is recorded whether or not it differed.
    const bool changed = node.openedSize != view.size || !sameTime(node.openedMtime, view.mtime);
    node.openedSize = view.size;
    node.openedMtime = view.mtime;
    return changed;
}

std::optional<NodeTable::Id> NodeTable::find(Id parent, const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const auto found = byName_.find({parent, name});
    return found == byName_.end() ? std::nullopt : std::optional(found->second);
}

std::vector<NodeTable::Named> NodeTable::named() const
{
    std::lock_guard lock(mutex_);
    std::vector<Named> out;
    out.reserve(byName_.size());
    // byName_ is ordered, so the result is sorted by folder, then name. The root is never listed.
    for (const auto& [key, id] : byName_)
        out.push_back({id, key.first, key.second});
    return out;
}

std::size_t NodeTable::size() const
{
    std::lock_guard lock(mutex_);
    return nodes_.size();
}

bool NodeTable::known(Id id) const
{
    std::lock_guard lock(mutex_);
    return nodes_.contains(id);
}

}  // namespace kelvane::fs
