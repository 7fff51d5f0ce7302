'use strict';
// The Zelo sign-in service on the Zelo domain: password sign-in, one-time codes
// and the browser pages the console opens.

const { State } = require('./state');
const { sendJson, sendHtml, isObject } = require('./http');

// What a request field holds: "missing", "wrong type" or "ok".
function fieldState(body, key) {
  if (!isObject(body) || body[key] === undefined || body[key] === null || body[key] === '') return 'missing';
  return typeof body[key] === 'string' ? 'ok' : 'wrong type';
}

function checkFields(body, keys) {
  const states = keys.map((k) => fieldState(body, k));
  if (states.includes('missing')) return 'ERR_MISSING_PARAM';
  if (states.includes('wrong type')) return 'ERR_INVALID_TYPE';
  return null;
}

function signedIn(state, account) {
  const token = state.openSession(account, 2, State.zeloPortal(account));
  return {
    code: 'SUCCESS_AUTHENTICATION',
    data: {
      token,
      sessionData: {
        userId: account.userId,
        email: account.email,
        mspSubdomain: account.mspSubdomain,
        mspTypes: account.mspTypes || [],
        displayName: account.displayName || account.email,
      },
    },
  };
}

function authenticate(state, body, res) {
  const error = checkFields(body, ['email', 'password', 'nameSpace']);
  if (error) return sendJson(res, 200, { code: error });
  const account = state.fixture.accounts.find((a) => a.kind === 'zelo' && a.email.toLowerCase() === body.email.toLowerCase());
  if (!account) return sendJson(res, 200, { code: 'ERR_USER_NOT_FOUND' });
  if (account.password !== body.password) return sendJson(res, 200, { code: 'ERR' });
  if (account.otp === 'configuration_required') {
    state.pendingConfiguration.add(account);
    return sendJson(res, 200, { code: 'OTP_CONF_REQUIRED' });
  }
  if (account.otp === 'required') return sendJson(res, 200, { code: 'OTP_REQUIRED', data: { otpKey: state.newOtpKey(account) } });
  sendJson(res, 200, signedIn(state, account));
}

function verifyOtp(state, body, res) {
  const error = checkFields(body, ['otpKey', 'otp']);
  if (error) return sendJson(res, 200, { code: error });
  const entry = state.takeOtpKey(body.otpKey);
  if (!entry) return sendJson(res, 200, { code: 'ERR_OTP_KEY_INVALID' });
  if (body.otp !== entry.account.otpCode) return sendJson(res, 200, { code: 'ERR_OTP_INVALID' });
  state.otpKeys.delete(body.otpKey);
  sendJson(res, 200, signedIn(state, entry.account));
}

// The set-up page: the browser visit stands for the technician configuring an
// authenticator app. It configures the accounts that were last told to, or the
// one named by "email"; from then on they sign in with a code.
function configureTwoFactor(state, url, res) {
  const email = url.searchParams.get('email');
  const accounts = email
    ? state.fixture.accounts.filter((a) => a.kind === 'zelo' && a.email.toLowerCase() === email.toLowerCase())
    : [...state.pendingConfiguration];
  for (const account of accounts) {
    if (account.otp === 'configuration_required') account.otp = 'required';
    state.pendingConfiguration.delete(account);
  }
  sendHtml(res, 200, 'Two-factor authentication', accounts.length
    ? 'Your authentication application is configured.' : 'Nothing to configure.');
}

function handle(state, ctx) {
  const { req, res, url } = ctx;
  const route = `${req.method} ${url.pathname}`;
  switch (route) {
  case 'POST /app/sso/api/auth':
    return ctx.json === undefined ? sendJson(res, 200, { code: 'ERR_INVALID_TYPE' }) : authenticate(state, ctx.json, res);
  case 'POST /app/sso/api/verify-otp':
    return ctx.json === undefined ? sendJson(res, 200, { code: 'ERR_INVALID_TYPE' }) : verifyOtp(state, ctx.json, res);
  case 'GET /app/login':
    return sendHtml(res, 200, 'Sign in', 'Sign in to the platform.');
  case 'GET /app/password-reset-request':
    return sendHtml(res, 200, 'Reset password', 'Enter your e-mail address to reset your password.');
  case 'GET /app/two-factor-auth-conf':
    return configureTwoFactor(state, url, res);
  default:
    return sendJson(res, 404, { error: 'Not found' });
  }
}

module.exports = { handle };
