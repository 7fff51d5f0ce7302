import QtQml 2.15
import "../../console/js/app.js" as App
import "FakeHttp.js" as FakeHttp
import "../../console/models"
import "../../console/services"

// The console's services as main.qml puts them together, over a fake native
// link, for one test.
QtObject {
    id: services

    property string environments: "{}"
    property var stored: ({})
    property var now: 1000

    property FakeTransport transport: FakeTransport { store: services.stored }
    property LogService log: LogService { enabled: false; production: services.env.isProduction }
    property QtCommunicationService qtApi: QtCommunicationService {
        transport: services.transport
        events: services.events
        log: services.log
    }
    property Environment env: Environment {
        description: services.environments
        storage: services.qtApi
    }
    property StatisticService statistic: StatisticService { communication: services.qtApi }
    property UserAuthenticationService authenticator: UserAuthenticationService {
        environment: services.env
        statistic: services.statistic
        http: FakeHttp.client
        tokenInfo: function (identity, cb) {
            var url = "https://" + identity.companySubDomain + "." + identity.morvaDomain
                + "/api/rest/v1/auth/info?token=" + encodeURIComponent(identity.token);
            var send = identity.authMode === App.AuthMode.Morva ? FakeHttp.client.requestAuthMorva
                                                                : FakeHttp.client.requestAuth;
            send("GET", url, undefined, cb, cb);
        }
        onUserAuthenticated: services.user.login(userData)
    }
    property AppEvents events: AppEvents {
        communication: services.qtApi
        onUsersChanges: services.authenticator.followUserChanges(users)
    }
    property User user: User {
        communication: services.qtApi
        events: services.events
        environment: services.env
        onLogedOut: services.authenticator.restoreAuthData(json)
    }

    // Sign-in requests are answered by FakeHttp's table.
    function start() {
        App.setup({
            "transport": transport, "env": env, "log": log, "statistic": statistic, "qtApi": qtApi, "events": events,
            "authenticator": authenticator, "user": user, "clock": function () { return services.now; }
        });
        App.init();
    }
}
