import QtQml 2.15
import "../../console/js/app.js" as App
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
    property UserAuthenticationService authenticator: UserAuthenticationService { environment: services.env }
    property AppEvents events: AppEvents { communication: services.qtApi }
    property User user: User {
        communication: services.qtApi
        events: services.events
        environment: services.env
    }

    function start() {
        App.setup({
            "transport": transport, "env": env, "log": log, "statistic": statistic, "qtApi": qtApi, "events": events,
            "authenticator": authenticator, "user": user, "clock": function () { return services.now; }
        });
        App.init();
    }
}
