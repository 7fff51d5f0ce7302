.pragma library
.import "app.js" as App

// The company tree as plain data: companies {extraData, nodes, isOpen,
// isActive} holding groups {extraData}. A selection path is [] (all
// devices), [companyId] or [companyId, groupId]. Every function returns new
// arrays and leaves its input alone, so the store and the search result
// never share a node the view may be changing.

// From this many groups on the tree starts closed.
var OPEN_LIMIT = 50;

var GROUP_UNAVAILABLE = "Selected group became unavailable. All devices are displayed";
var COMPANY_UNAVAILABLE = "Selected company became unavailable. All devices are displayed";

function groupsOf(company) {
    return Array.isArray(company.nodes) ? company.nodes : [];
}

function groupCount(companies) {
    return companies.reduce(function (sum, company) { return sum + groupsOf(company).length; }, 0);
}

function withGroups(company, groups, isOpen) {
    return { extraData: company.extraData, nodes: groups, isOpen: isOpen, isActive: false };
}

function openWhenSmall(companies) {
    var isOpen = groupCount(companies) < OPEN_LIMIT;
    return companies.map(function (company) { return withGroups(company, groupsOf(company), isOpen); });
}

function isCompanyNode(node) {
    return node !== null && typeof node === "object" && node.extraData !== null
            && typeof node.extraData === "object" && node.extraData.id !== undefined;
}

// The portal's company nodes as the tree shows them; entries that are no
// company node are dropped, and so are group entries without an id.
function build(nodes) {
    if (!Array.isArray(nodes))
        return [];
    return openWhenSmall(nodes.filter(isCompanyNode).map(function (company) {
        return withGroups(company, groupsOf(company).filter(isCompanyNode), false);
    }));
}

// Appends the companies not yet in the tree, closed and inactive.
function addData(companies, nodes) {
    var known = cids(companies);
    var added = build(nodes).filter(function (company) { return known.indexOf(company.extraData.id) < 0; });
    return companies.concat(added.map(function (company) { return withGroups(company, company.nodes, false); }));
}

function cids(companies) {
    return companies.map(function (company) { return company.extraData.id; });
}

function cgids(companies) {
    var ids = {};
    companies.forEach(function (company) {
        ids[company.extraData.id] = groupsOf(company).map(function (group) { return group.extraData.id; });
    });
    return ids;
}

function nameMatches(node, needle) {
    return String(node.extraData.name === undefined ? "" : node.extraData.name).toLowerCase().indexOf(needle) >= 0;
}

// The companies whose name or any group's name holds term (ignoring case),
// each with only its matching groups.
function filterByName(companies, term) {
    var needle = String(term).toLowerCase();
    var result = [];
    companies.forEach(function (company) {
        var groups = groupsOf(company).filter(function (group) { return nameMatches(group, needle); });
        if (groups.length > 0 || nameMatches(company, needle))
            result.push(withGroups(company, groups, false));
    });
    return openWhenSmall(result);
}

// One step of the incremental search. previous: the last step's
// {term, result} or null. A term that extends the previous one searches
// only the previous result; any other term searches the whole tree. An
// empty term clears the result (result null: show the whole tree).
function search(companies, previous, term) {
    var text = String(term === undefined || term === null ? "" : term);
    if (text === "")
        return { term: "", result: null };
    var base = companies;
    if (previous && previous.result && previous.term !== ""
            && text.toLowerCase().indexOf(previous.term.toLowerCase()) >= 0)
        base = previous.result;
    return { term: text, result: filterByName(base, text) };
}

function findInTopLevel(companies, id) {
    for (var i = 0; i < companies.length; ++i) {
        if (companies[i].extraData.id === id)
            return companies[i];
    }
    return null;
}

// The node a path points at, or null ([] and unknown ids alike).
function findByPath(companies, path) {
    if (!Array.isArray(path) || path.length === 0)
        return null;
    var company = findInTopLevel(companies, path[0]);
    if (company === null || path.length === 1)
        return company;
    var groups = groupsOf(company);
    for (var i = 0; i < groups.length; ++i) {
        if (groups[i].extraData.id === path[1])
            return groups[i];
    }
    return null;
}

function pathOf(data) {
    if (!data)
        return [];
    if (data.nodeType === 2)
        return [data.companyId, data.id];
    return [data.id];
}

function samePath(a, b) {
    return a.length === b.length && a.every(function (id, i) { return id === b[i]; });
}

// The breadcrumb: the selected company's data and, for a group, the group's.
function pathToData(companies, path) {
    var crumbs = [];
    if (!Array.isArray(path))
        return crumbs;
    for (var depth = 1; depth <= path.length && depth <= 2; ++depth) {
        var node = findByPath(companies, path.slice(0, depth));
        if (node === null)
            return [];
        crumbs.push(node.extraData);
    }
    return crumbs;
}

// The selection after portal events removed groups and companies: path []
// and the text to show when the selected node went, else the path as it was.
function afterRemoval(path, removedGroupIds, removedCompanyIds) {
    var groups = removedGroupIds || [];
    var companies = removedCompanyIds || [];
    if (path.length === 2 && (groups.indexOf(path[1]) >= 0 || companies.indexOf(path[0]) >= 0))
        return { path: [], message: GROUP_UNAVAILABLE };
    if (path.length === 1 && companies.indexOf(path[0]) >= 0)
        return { path: [], message: COMPANY_UNAVAILABLE };
    return { path: path, message: "" };
}

function removeGroups(companies, ids) {
    return companies.map(function (company) {
        var groups = groupsOf(company).filter(function (group) { return ids.indexOf(group.extraData.id) < 0; });
        return { extraData: company.extraData, nodes: groups, isOpen: company.isOpen, isActive: company.isActive };
    });
}

function removeCompanies(companies, ids) {
    return companies.filter(function (company) { return ids.indexOf(company.extraData.id) < 0; });
}

// The text of a failed load: {text} for the tree's error block, or
// {notification} for the notification service (an expired sign-in).
function loadError(result) {
    var code = result ? result.code : undefined;
    if (code === App.ERROR_RESPONSE.NOT_AUTHORIZED)
        return { notification: "You are not authorized." };
    if (code === App.ERROR_RESPONSE.BAD_DATA)
        return { text: "Server return wrong bad data" };
    if (code === App.ERROR_RESPONSE.EMPTY)
        return { text: "Server return empty data" };
    if (code === App.ERROR_RESPONSE.NO_CONNECTION)
        return { text: "No connection" };
    if (code === App.ERROR_RESPONSE.FORBIDDEN)
        return { text: "Permission denied" };
    return { text: "Server returned error with code " + code };
}
