#include "KeychainTokenStore.h"

#include <QCoro/QCoroSignal>

#include <qt5keychain/keychain.h>

// The item takes the Secret Service's defaults; no access class, no plaintext fallback.
namespace {

template <typename JobType> JobType* makeJob(const QString& service, const QString& account)
{
    auto* job = new JobType(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// The awaiter connects before the job starts, so an early answer is not missed.
QCoro::Task<void> run(QKeychain::Job* job)
{
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
    job->deleteLater();
}

} // namespace

// QtKeychain's write replaces the item or creates it, which is the update-else-add of the
// item's contract in one call.
QCoro::Task<void> KeychainTokenStore::saveData(QByteArray data) const
{
    auto* job = makeJob<QKeychain::WritePasswordJob>(m_service, m_account);
    job->setBinaryData(data);
    co_await run(job);
}

QCoro::Task<std::optional<QByteArray>> KeychainTokenStore::loadData() const
{
    auto* job = makeJob<QKeychain::ReadPasswordJob>(m_service, m_account);
    co_await run(job);
    if (job->error() != QKeychain::NoError)
        co_return std::nullopt;
    co_return job->binaryData();
}

QCoro::Task<void> KeychainTokenStore::deleteItem() const
{
    auto* job = makeJob<QKeychain::DeletePasswordJob>(m_service, m_account);
    co_await run(job);
}
