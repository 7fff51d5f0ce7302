#pragma once

class QUrl;

// An http or https URL with a host. The network layer also reads and writes
// local files (file:, qrc:), which nothing that posts or fetches for us may reach.
bool isWebUrl(const QUrl& url);
