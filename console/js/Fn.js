.pragma library

// Small helpers over plain objects and arrays shared by the console's scripts.

// The member values of an object, in member order.
function values(object) {
    var result = [];
    if (!object || typeof object !== "object")
        return result;
    for (var key in object) {
        if (Object.prototype.hasOwnProperty.call(object, key))
            result.push(object[key]);
    }
    return result;
}

// A shallow copy of a plain object.
function copy(object) {
    var result = {};
    for (var key in object) {
        if (Object.prototype.hasOwnProperty.call(object, key))
            result[key] = object[key];
    }
    return result;
}

// A whole number, given as a number or as its decimal text ("3", " 4 "), or
// null for anything else.
function wholeNumber(value) {
    if (typeof value === "number")
        return Number.isInteger(value) ? value : null;
    if (typeof value === "string" && /^[+-]?[0-9]+$/.test(value.trim()))
        return Number(value.trim());
    return null;
}

function isPlainObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
}

// A new array sorted by a number that keyOf gives each element, largest first.
// Elements with the same number keep their order.
function sortedDescending(list, keyOf) {
    var indexed = list.map(function (item, index) { return { item: item, index: index, key: Number(keyOf(item)) || 0 }; });
    indexed.sort(function (a, b) { return b.key - a.key || a.index - b.index; });
    return indexed.map(function (entry) { return entry.item; });
}

// JSON.parse that answers fallback instead of throwing.
function parseJson(text, fallback) {
    if (typeof text !== "string")
        return fallback;
    try {
        return JSON.parse(text);
    } catch (e) {
        return fallback;
    }
}
