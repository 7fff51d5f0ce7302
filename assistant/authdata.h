#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The technician's login as the console stored it under "AuthData". Built fresh
// from the stored JSON text whenever native code needs it; native code never
// composes one, it only clears the stored text.
class AuthData final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthData)
    Q_PROPERTY(QString accountName READ accountName WRITE setAccountName)
    Q_PROPERTY(bool autoLoginEnabled READ autoLoginEnabled WRITE setAutoLoginEnabled)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn WRITE setIsLoggedIn)
    Q_PROPERTY(QString ssoToken READ ssoToken WRITE setSsoToken)
    Q_PROPERTY(QString mspSubDomain READ mspSubDomain WRITE setMspSubDomain)
    Q_PROPERTY(QString companySubDomain READ companySubDomain WRITE setCompanySubDomain)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName)
    Q_PROPERTY(QString userId READ userId WRITE setUserId)
    Q_PROPERTY(int morvaId READ morvaId WRITE setMorvaId)
    Q_PROPERTY(AuthMode authMode READ authMode WRITE setAuthMode)

public:
    // The portal kind, numbered as the console's scripts number it.
    enum AuthMode : int
    {
        None = 0,
        Zelo = 1,
        Morva = 2
    };
    Q_ENUM(AuthMode)

    explicit AuthData(const QByteArray& json = QByteArray());

    // Replaces every field; text that is not a JSON object counts as "{}".
    void fromJson(const QByteArray& json);

    QString accountName() const { return m_accountName; }
    bool autoLoginEnabled() const { return m_autoLoginEnabled; }
    bool isLoggedIn() const { return m_isLoggedIn; }
    QString ssoToken() const { return m_ssoToken; }
    QString mspSubDomain() const { return m_mspSubDomain; }
    QString companySubDomain() const { return m_companySubDomain; }
    QString morvaDomain() const { return m_morvaDomain; }
    QString zeloDomain() const { return m_zeloDomain; }
    QString displayName() const { return m_displayName; }
    QString userId() const { return m_userId; }
    int morvaId() const { return m_morvaId; }
    AuthMode authMode() const { return m_authMode; }

    void setAccountName(const QString& value) { m_accountName = value; }
    void setAutoLoginEnabled(bool value) { m_autoLoginEnabled = value; }
    void setIsLoggedIn(bool value) { m_isLoggedIn = value; }
    void setSsoToken(const QString& value) { m_ssoToken = value; }
    void setMspSubDomain(const QString& value) { m_mspSubDomain = value; }
    void setCompanySubDomain(const QString& value) { m_companySubDomain = value; }
    void setDisplayName(const QString& value) { m_displayName = value; }
    void setUserId(const QString& value) { m_userId = value; }
    void setMorvaId(int value) { m_morvaId = value; }
    void setAuthMode(AuthMode value) { m_authMode = value; }

    // Logged in with auto-login on: the only record that survives a start or an exit.
    bool keepsLogin() const { return m_isLoggedIn && m_autoLoginEnabled; }

private:
    QString m_accountName;
    bool m_autoLoginEnabled = false;
    bool m_isLoggedIn = false;
    QString m_ssoToken;
    QString m_mspSubDomain;
    QString m_companySubDomain;
    QString m_morvaDomain;
    QString m_zeloDomain;
    QString m_displayName;
    QString m_userId;
    int m_morvaId = 0;
    AuthMode m_authMode = None;
};
