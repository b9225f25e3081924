#include "ui/OfflineNetworkAccess.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>

namespace kadenzo::ui {

namespace {

// Every request becomes one for an address without a scheme, which fails at once without any
// connection being made.
class RefusingNetworkAccessManager final : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoingData) override {
    Q_UNUSED(request);
    return QNetworkAccessManager::createRequest(operation, QNetworkRequest(QUrl()), outgoingData);
  }
};

// Called by the engine from its loader threads; it holds nothing.
class RefusingNetworkFactory final : public QQmlNetworkAccessManagerFactory {
 public:
  QNetworkAccessManager* create(QObject* parent) override { return new RefusingNetworkAccessManager(parent); }
};

}  // namespace

void closeNetworkOf(QQmlEngine& engine) {
  // Stateless, so one serves every engine for the life of the program.
  static RefusingNetworkFactory factory;
  engine.setNetworkAccessManagerFactory(&factory);
}

}  // namespace kadenzo::ui
