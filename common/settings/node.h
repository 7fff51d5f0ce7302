#pragma once

class QJsonObject;
class QSettings;

namespace common::settings {

// A group of settings that can be taken from and put into the settings store
// and a JSON object. Records derive from this and from a plain data record, so
// that they stay values the settings root can hand out as copies.
class Node
{
public:
    virtual ~Node() = default;

    virtual bool fromJson(const QJsonObject& object) = 0;
    virtual bool read(QSettings& settings) = 0;
    virtual bool toJson(QJsonObject& object) const = 0;
    virtual bool write(QSettings& settings) const = 0;

protected:
    Node() = default;
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;
};

} // namespace common::settings
