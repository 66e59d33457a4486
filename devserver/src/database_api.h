#pragma once

#include "auth.h"
#include "http_types.h"
#include "server_context.h"
#include "store.h"

namespace devserver {

// GET /v1/databases/{databaseId}/collections/{collectionId}/documents
HttpResponse listDocuments(ServerContext& context, const HttpRequest& request, const Caller& caller,
                           const QString& databaseId, const QString& collectionId);

// A document as the backend answers it: system keys and the attributes side by side.
QJsonObject documentToJson(const Document& document);

}  // namespace devserver
