.pragma library

// The console's shared library, imported by every component as App: the
// enumerations and the objects the console hands over at start.

var AuthMode = { Zelo: 1, Morva: 2 };
var AuthTypes = { SESSION_ID: 1, SSO_TOKEN: 2 };
var RESULT = { BAD: 0, SUCCESS: 1, ERROR: 2 };
var ERROR_RESPONSE = {
    DEFAULT: 1, BAD_DATA: 2, EMPTY: 3, NO_CONNECTION: 4, CODE_500: 5, NOT_AUTHORIZED: 6, FORBIDDEN: 7, CODE_X: 8,
    OTP_REQUIRED: 9, OTP_CONF_REQUIRED: 10
};

var statistic = null;
var api = null;
var user = null;
