'use strict';
// Takeover links: scheme "://" device token "." resource "@" company sub-domain
// "." domain "/?params=" and the Base64 of the inner query.

const STATUS_OK = 1;
const STATUS_NOT_FOUND = 3;
const STATUS_OUT_OF_SCOPE = 5;

const MESSAGES = {
  2: 'Device is offline',
  3: 'Device not found',
  4: 'Device does not support remote control',
  5: 'Device is out of scope',
  6: 'Access to the device is restricted by access scope',
  7: 'Remote control is disabled by the server',
};

function buildLink(fixture, device, scheme) {
  const portal = device.portal;
  const inner = [
    // The controller takes the link's token for the device's.
    ['token', portal.mdm_token],
    ['version', device.linkVersion ?? fixture.linkVersion],
    ['turnParams', fixture.turnParams],
    ['os_type', String(portal.os_type)],
    ['loxi_token', device.loxiToken],
  ].map(([key, value]) => `${key}=${encodeURIComponent(value)}`).join('&');
  const params = encodeURIComponent(Buffer.from(inner, 'utf8').toString('base64'));
  const resource = device.xmpp?.resource || 'loxi';
  return `${scheme}://${portal.mdm_token}.${resource}@${portal.company.subdomain}.${fixture.morvaDomain}/?params=${params}`;
}

// One entry of a takeover reply for a device (or undefined when unknown).
function linkEntry(state, account, device, scheme) {
  if (!device) return { status: STATUS_NOT_FOUND, message: MESSAGES[STATUS_NOT_FOUND] };
  if (!state.inScope(account, device)) return { status: STATUS_OUT_OF_SCOPE, message: MESSAGES[STATUS_OUT_OF_SCOPE] };
  const status = device.takeoverStatus ?? STATUS_OK;
  if (status !== STATUS_OK) return { status, message: MESSAGES[status] ?? `Takeover refused (${status})` };
  const link = buildLink(state.fixture, device, scheme);
  state.links.push({ device: device.portal.mdm_token, token: device.portal.mdm_token, link });
  return { status: STATUS_OK, message: link };
}

module.exports = { buildLink, linkEntry, STATUS_OK };
