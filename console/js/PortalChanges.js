.pragma library
.import "CompanyTree.js" as Tree
.import "GroupLinks.js" as GroupLinks

// Applies a merged portal change of companies, groups, access scope or user
// roles to the company tree and the device list.
//
// context:
//   api: getCompaniesInfo, getStructure, getStructureByCompanies,
//     getCompaniesDevices, getGroupsDevicesInfo, getCompaniesDevicesTokens
//     (callbacks (result, reply));
//   tree(): the tree's companies (CompanyTree.js nodes);
//   setTree(companies): replaces them (the store forgets its cached ids);
//   companiesRemoved(ids), groupsRemoved(ids): tells the views which went;
//   devices(): the devices of the list, {"mdm_token", "company": {"id"}};
//   updateList({"status", "data", "info"}).
// Every apply function calls callback({"status"}) exactly once.

var SUCCESS = 1;
var ERROR = 2;
// The page size the company list is asked for.
var COMPANY_PAGE_SIZE = 200;
var UNNAMED_GROUP = "non-name implement";

// A value as text; an object (which the portal may send where an id or a
// name belongs) as its JSON, since String() throws for some objects.
function text(value) {
    return value !== null && typeof value === "object" ? JSON.stringify(value) : String(value);
}

// The property name of an id. A number is used as it is: it names the same
// property as its text, without making that text on every look-up.
function key(id) {
    return typeof id === "number" ? id : text(id);
}

// An empty object for entries keyed by ids across the tree. Its numbers are
// kept in the engine's sparse store from the start: ids rising in steps from
// a small one (1001, 2001, ...) would otherwise grow a dense store as long as
// the largest id, slow to fill and walked through by every garbage
// collection. The entry that makes it sparse is taken out again, so the
// object starts empty. A company's own small indexes need none of this.
function idTable() {
    var table = Object.create(null);
    table[4294967294] = true;
    delete table[4294967294];
    return table;
}

function setOf(ids) {
    var set = idTable();
    ids.forEach(function (id) { set[key(id)] = true; });
    return set;
}

function uniqueIds(ids) {
    var seen = idTable();
    return (Array.isArray(ids) ? ids : []).filter(function (id) {
        if ((typeof id !== "number" && typeof id !== "string") || seen[key(id)])
            return false;
        seen[key(id)] = true;
        return true;
    });
}

function isPlainObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
}

function failed(result, reply) {
    return !result || result.status !== SUCCESS || !reply;
}

function renamed(extraData, name) {
    var copy = {};
    for (var field in extraData)
        copy[field] = extraData[field];
    copy.name = name;
    return copy;
}

function groupNode(id, name, companyId) {
    var shown = name === undefined || name === null || name === "" ? UNNAMED_GROUP : name;
    return { extraData: { id: id, name: shown, type: 2, nodeType: 2, companyId: companyId } };
}

// The groups of a tree reply, each {id, name, companyId}.
function groupsOfReply(companies) {
    var groups = [];
    companies.forEach(function (company) {
        Tree.groupsOf(company).forEach(function (group) {
            groups.push({ id: group.extraData.id, name: group.extraData.name, companyId: company.extraData.id });
        });
    });
    return groups;
}

// The groups of a company with the added ones in name order: each added
// group stands before the first group whose name sorts after its own, as if
// they were inserted one by one in the order they came. One pass over the
// company's groups after sorting the added ones (ties keep their order).
function withAdded(groups, added) {
    if (!added.length)
        return groups;
    var sorted = added.map(function (node, index) { return { node: node, index: index, name: text(node.extraData.name) }; })
        .sort(function (a, b) { return a.name.localeCompare(b.name) || a.index - b.index; });
    var result = [];
    var next = 0;
    groups.forEach(function (group) {
        var name = text(group.extraData.name);
        while (next < sorted.length && name.localeCompare(sorted[next].name) > 0)
            result.push(sorted[next++].node);
        result.push(group);
    });
    while (next < sorted.length)
        result.push(sorted[next++].node);
    return result;
}

// What one message does to the tree, worked out over indexes of companies and
// groups (the store's nodes are left as they are) and put together by tree().
function Change(companies) {
    var self = this;
    this.order = [];
    this.byId = idTable();
    // Company key to {group key: group node} of the groups it keeps.
    this.groupsOf = idTable();
    // Company key to the groups added to it.
    this.added = idTable();
    // Group key to the keys of the companies that hold it; made when first
    // asked for, since only a removal from every company needs it.
    this.holders = null;
    this.changed = false;
    this.removedCompanies = [];
    this.addedCompanies = [];
    this.removedGroups = [];
    this.addedGroups = [];
    // Companies that lost groups: their devices are checked against the portal.
    this.affectedCompanies = [];
    this.seen = { removedGroups: idTable(), addedGroups: idTable(),
                  affected: idTable() };
    companies.forEach(function (company) {
        self.take(company, Tree.groupsOf(company), company.isOpen, company.isActive);
    });
}

Change.prototype.take = function (company, groups, isOpen, isActive) {
    var copy = { extraData: company.extraData, nodes: [], isOpen: isOpen, isActive: isActive };
    var companyKey = key(company.extraData.id);
    var index = Object.create(null);
    copy.nodes = groups.map(function (group) {
        var node = { extraData: group.extraData };
        index[key(group.extraData.id)] = node;
        return node;
    });
    if (this.holders !== null)
        this.hold(companyKey, copy.nodes);
    this.order.push(copy);
    this.byId[companyKey] = copy;
    this.groupsOf[companyKey] = index;
    this.added[companyKey] = [];
    return copy;
};

Change.prototype.hold = function (companyKey, groups) {
    var holders = this.holders;
    groups.forEach(function (group) {
        var groupKey = key(group.extraData.id);
        (holders[groupKey] = holders[groupKey] || []).push(companyKey);
    });
};

// The keys of the companies that were taken with a group.
Change.prototype.holdersOf = function (groupKey) {
    if (this.holders === null) {
        var self = this;
        this.holders = idTable();
        this.order.forEach(function (company) { self.hold(key(company.extraData.id), company.nodes); });
    }
    return this.holders[groupKey] || [];
};

Change.prototype.company = function (id) {
    return this.byId[key(id)] || null;
};

// The ids of the companies the tree holds now, in order.
Change.prototype.companyIds = function () {
    var byId = this.byId;
    return this.order.filter(function (company) { return byId[key(company.extraData.id)] === company; })
        .map(function (company) { return company.extraData.id; });
};

// A company the tree did not hold, appended closed with its groups.
Change.prototype.append = function (company) {
    if (this.company(company.extraData.id) !== null)
        return;
    this.take(company, Tree.groupsOf(company), false, false);
    this.addedCompanies.push(company.extraData.id);
    this.changed = true;
};

Change.prototype.rename = function (id, name) {
    var company = this.company(id);
    if (company === null || name === undefined || company.extraData.name === name)
        return;
    company.extraData = renamed(company.extraData, name);
    this.changed = true;
};

Change.prototype.removeCompany = function (id) {
    if (this.company(id) === null)
        return;
    delete this.byId[key(id)];
    this.changed = true;
    this.removedCompanies.push(id);
};

// Updates the name of a group present in its company, or adds it there.
Change.prototype.putGroup = function (id, name, companyId) {
    var companyKey = key(companyId);
    var index = this.groupsOf[companyKey];
    if (index && this.byId[companyKey])
        this.putInto(index, companyKey, id, name, companyId);
};

// putGroup into a company of the tree whose index is at hand.
Change.prototype.putInto = function (index, companyKey, id, name, companyId) {
    var groupKey = key(id);
    var node = index[groupKey];
    if (node) {
        if (name !== undefined && node.extraData.name !== name) {
            node.extraData = renamed(node.extraData, name);
            this.changed = true;
        }
        return;
    }
    node = groupNode(id, name, companyId);
    index[groupKey] = node;
    this.added[companyKey].push(node);
    this.changed = true;
    if (!this.seen.addedGroups[groupKey]) {
        this.seen.addedGroups[groupKey] = true;
        this.addedGroups.push(id);
    }
};

// Brings the groups of a company the change has not touched yet in line with
// the portal's node of it: groups it lacks are taken out, then its groups are
// put in. The groups to take out are found from the company's nodes, since
// listing the keys of a large id-keyed index is slow; they are taken out in
// the index's key order all the same.
Change.prototype.matchGroups = function (id, fresh) {
    var groups = Tree.groupsOf(fresh);
    var companyKey = key(id);
    var company = this.company(id);
    var index = this.groupsOf[companyKey];
    if (company === null || !index)
        return;
    var kept = Object.create(null);
    var gone = Object.create(null);
    var i;
    for (i = 0; i < groups.length; ++i)
        kept[key(groups[i].extraData.id)] = true;
    for (i = 0; i < company.nodes.length; ++i) {
        var groupKey = key(company.nodes[i].extraData.id);
        if (!kept[groupKey] && index[groupKey] && !(groupKey in gone))
            gone[groupKey] = index[groupKey].extraData.id;
    }
    for (var goneKey in gone)
        this.removeGroup(gone[goneKey], id);
    for (i = 0; i < groups.length; ++i)
        this.putInto(index, companyKey, groups[i].extraData.id, groups[i].extraData.name, fresh.extraData.id);
};

// The devices of a company of the tree are to be checked against the portal.
Change.prototype.affect = function (companyKey) {
    if (this.seen.affected[companyKey] || !this.byId[companyKey])
        return;
    this.seen.affected[companyKey] = true;
    this.affectedCompanies.push(this.byId[companyKey].extraData.id);
};

// Takes a group out of one company, or out of every company that holds it
// when companyId is undefined.
Change.prototype.removeGroup = function (id, companyId) {
    var groupKey = key(id);
    var holders = companyId === undefined ? this.holdersOf(groupKey) : [key(companyId)];
    var removed = false;
    for (var i = 0; i < holders.length; ++i) {
        var index = this.groupsOf[holders[i]];
        if (!index || !index[groupKey] || !this.byId[holders[i]])
            continue;
        delete index[groupKey];
        removed = true;
        this.affect(holders[i]);
    }
    if (removed) {
        this.changed = true;
        if (!this.seen.removedGroups[groupKey]) {
            this.seen.removedGroups[groupKey] = true;
            this.removedGroups.push(id);
        }
    }
};

// The companies as they are now, each with the groups it kept and the added
// ones in name order.
Change.prototype.tree = function () {
    var self = this;
    return this.order.filter(function (company) { return self.byId[key(company.extraData.id)] === company; })
        .map(function (company) {
            var companyKey = key(company.extraData.id);
            var index = self.groupsOf[companyKey];
            var kept = company.nodes.filter(function (node) { return index[key(node.extraData.id)] === node; });
            return { extraData: company.extraData, nodes: withAdded(kept, self.added[companyKey]),
                     isOpen: company.isOpen, isActive: company.isActive };
        });
};

function devicesOfCompanies(context, companyIds) {
    var wanted = setOf(companyIds);
    return context.devices().filter(function (device) {
        return device && device.company && wanted[key(device.company.id)];
    });
}

function addDevices(context, reply) {
    if (reply && Array.isArray(reply.data))
        GroupLinks.updateList(context, reply.data, []);
}

function removeDevices(context, tokens) {
    GroupLinks.updateList(context, [], tokens);
}

// The devices of the added companies, then of the added groups (a first
// failure retried once); failures there leave the list as it is.
function loadAddedDevices(context, change, done) {
    function groupsLoaded(attempt) {
        if (!change.addedGroups.length) {
            done();
            return;
        }
        context.api.getGroupsDevicesInfo(change.addedGroups, function (result, reply) {
            if (failed(result, reply) && attempt === 0) {
                groupsLoaded(1);
                return;
            }
            addDevices(context, reply);
            done();
        });
    }
    if (!change.addedCompanies.length) {
        groupsLoaded(0);
        return;
    }
    context.api.getCompaniesDevices(change.addedCompanies, function (result, reply) {
        addDevices(context, reply);
        groupsLoaded(0);
    });
}

// The devices of companies that lost groups and that the portal no longer
// lists for them leave the list. The portal's token list decides: a company
// left without groups keeps the devices it still lists.
function checkAffectedDevices(context, change, done) {
    if (!change.affectedCompanies.length) {
        done(SUCCESS);
        return;
    }
    context.api.getCompaniesDevicesTokens(change.affectedCompanies, function (result, reply) {
        var listed = failed(result, reply) ? null : GroupLinks.listedTokens(reply);
        if (listed === null) {
            done(ERROR);
            return;
        }
        var isListed = setOf(listed);
        removeDevices(context, devicesOfCompanies(context, change.affectedCompanies).filter(function (device) {
            return !isListed[key(device.mdm_token)];
        }).map(function (device) { return device.mdm_token; }));
        done(SUCCESS);
    });
}

// Puts a worked-out change into the tree and the list. The result is that
// of the device check of companies that lost groups (success without one).
function applyChange(context, change, callback) {
    if (change.changed)
        context.setTree(change.tree());
    if (change.removedCompanies.length) {
        context.companiesRemoved(change.removedCompanies);
        removeDevices(context, devicesOfCompanies(context, change.removedCompanies).map(function (device) {
            return device.mdm_token;
        }));
    }
    if (change.removedGroups.length)
        context.groupsRemoved(change.removedGroups);
    loadAddedDevices(context, change, function () {
        checkAffectedDevices(context, change, function (status) { callback({ "status": status }); });
    });
}

// Whether a company list reply may have left reachable companies out: it is
// as long as the page asked for, or says it holds more.
function truncated(reply) {
    var total = isPlainObject(reply.search) ? reply.search.total : undefined;
    return reply.data.length >= COMPANY_PAGE_SIZE || (typeof total === "number" && total > reply.data.length);
}

// Companies: the reachable ones of the event are renamed or added, the
// unreachable ones removed, and reachable ones the tree lacks are added too.
// A list cut at its page size says nothing of the companies it left out:
// those of the event are never removed on its word, and those the tree lacks
// are looked for by the tree request that adds companies, which answers only
// with reachable ones.
function applyCompanies(ids, context, callback) {
    var wanted = uniqueIds(ids);
    context.api.getCompaniesInfo(wanted, function (result, reply) {
        if (failed(result, reply) || !Array.isArray(reply.data)) {
            callback({ "status": ERROR });
            return;
        }
        var listed = reply.data.filter(function (entry) { return isPlainObject(entry) && entry.id !== undefined; });
        var names = idTable();
        listed.forEach(function (entry) { names[key(entry.id)] = entry.name; });
        var partial = truncated(reply);
        var inTree = setOf(Tree.cids(context.tree()));
        var inEvent = setOf(wanted);
        var renames = [];
        var removals = [];
        var toAdd = [];
        var adding = idTable();
        var add = function (id) {
            if (!adding[key(id)]) {
                adding[key(id)] = true;
                toAdd.push(id);
            }
        };
        wanted.forEach(function (id) {
            var present = inTree[key(id)] === true;
            if (key(id) in names) {
                if (present)
                    renames.push(id);
                else
                    add(id);
            } else if (!partial) {
                removals.push(id);
            } else if (!present) {
                add(id);
            }
        });
        listed.forEach(function (entry) {
            if (!inEvent[key(entry.id)] && !inTree[key(entry.id)])
                add(entry.id);
        });
        fetchCompanies(context, toAdd, function (added) {
            // Worked out on the tree as it is now: a reload may have replaced
            // it while the added companies were asked for.
            var change = new Change(context.tree());
            renames.forEach(function (id) { change.rename(id, names[key(id)]); });
            removals.forEach(function (id) { change.removeCompany(id); });
            added.forEach(function (company) { change.append(company); });
            applyChange(context, change, callback);
        });
    });
}

// The tree nodes of the companies to add; a failure adds none.
function fetchCompanies(context, ids, done) {
    if (!ids.length) {
        done([]);
        return;
    }
    context.api.getStructureByCompanies(ids, function (result, nodes) {
        done(failed(result, nodes) ? [] : Tree.build(nodes));
    });
}

// The groups of a group event as the processing takes them: only those of
// companies in the tree (or without a company), once each, bare ids as {id}.
function wantedGroups(groups, companies) {
    var inTree = setOf(Tree.cids(companies));
    var seen = idTable();
    var wanted = [];
    (Array.isArray(groups) ? groups : []).forEach(function (group) {
        var entry = isPlainObject(group) ? group : { id: group };
        if (entry.id === undefined || entry.id === null || seen[key(entry.id)])
            return;
        if (entry.cid !== undefined && entry.cid !== null && !inTree[key(entry.cid)])
            return;
        seen[key(entry.id)] = true;
        wanted.push(entry);
    });
    return wanted;
}

// Groups: every group of the portal's tree is renamed or added; the event's
// groups the portal no longer has are removed.
function applyGroups(groups, context, callback) {
    var wanted = wantedGroups(groups, context.tree());
    if (!wanted.length) {
        callback({ "status": SUCCESS });
        return;
    }
    context.api.getStructure(function (result, nodes) {
        if (failed(result, nodes) || !Array.isArray(nodes)) {
            callback({ "status": ERROR });
            return;
        }
        var change = new Change(context.tree());
        var reply = groupsOfReply(Tree.build(nodes));
        reply.forEach(function (group) { change.putGroup(group.id, group.name, group.companyId); });
        var reachable = setOf(reply.map(function (group) { return group.id; }));
        // A gone group's company has its devices checked even when the tree
        // no longer holds the group: a message retried after a failed check
        // finds the group already taken out.
        wanted.forEach(function (group) {
            if (reachable[key(group.id)])
                return;
            var companyId = group.cid === null ? undefined : group.cid;
            change.removeGroup(group.id, companyId);
            if (companyId !== undefined)
                change.affect(key(companyId));
        });
        applyChange(context, change, callback);
    });
}

// Access scope: the companies, and when that succeeded the groups.
function applyAccessScope(data, context, callback) {
    applyCompanies(data.companies, context, function (result) {
        if (result.status !== SUCCESS)
            callback(result);
        else
            applyGroups(data.groups, context, callback);
    });
}

// User roles: the tree is brought in line with the portal's whole tree.
function applyUserRoles(context, callback) {
    context.api.getStructure(function (result, nodes) {
        if (failed(result, nodes) || !Array.isArray(nodes)) {
            callback({ "status": ERROR });
            return;
        }
        var reply = Tree.build(nodes);
        var change = new Change(context.tree());
        var replied = idTable();
        reply.forEach(function (company) { replied[key(company.extraData.id)] = company; });
        change.companyIds().forEach(function (id) {
            var fresh = replied[key(id)];
            if (!fresh) {
                change.removeCompany(id);
                return;
            }
            change.rename(id, fresh.extraData.name);
            change.matchGroups(id, fresh);
        });
        reply.forEach(function (company) { change.append(company); });
        applyChange(context, change, callback);
    });
}
