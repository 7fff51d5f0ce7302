#pragma once

#include <QMetaType>
#include <QString>
#include <QXmppMessage.h>

class QDomElement;

// A one-way device notice: a message whose own <body> holds the loxi element.
class LoxiMessage : public QXmppMessage
{
public:
    LoxiMessage() = default;
    LoxiMessage(const LoxiMessage& other) = default;
    LoxiMessage& operator=(const LoxiMessage& other) = default;
    ~LoxiMessage() override = default;

    QString command() const { return m_command; }
    void setCommand(const QString& command) { m_command = command; }

    QString body() const { return m_body; }
    void setBody(const QString& body) { m_body = body; }

    // True when parsed from a message that carries the loxi element.
    bool isLoxi() const { return m_isLoxi; }

    // Leaves the message untouched unless <body><loxi xmlns="urn:xmpp:loxi"> is present.
    void parse(const QDomElement& element) override;
    void toXml(QXmlStreamWriter* writer) const override;

private:
    QString m_command;
    QString m_body;
    bool m_isLoxi = false;
};

Q_DECLARE_METATYPE(LoxiMessage)
