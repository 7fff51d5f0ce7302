#pragma once

class QRegularExpression;

// Whole-text patterns for takeover links. Both arrive from the command line and
// from other processes, so they are written to run in linear time on any text:
// each repetition is delimited by a character its body cannot match, which makes
// the possessive forms accept exactly what the plain forms accept while never
// backtracking, and keeps the engine's stack flat on long input.
namespace linkgrammar {

// scheme "://" user labels "@" host labels, optional "/", optional "?" query.
const QRegularExpression& linkPattern();

// One or more key=value pairs joined by "&"; keys without "&", "^" or "=".
const QRegularExpression& paramsPattern();

} // namespace linkgrammar
