// An event stream (GET /api/events) once its request is admitted: the head,
// the events kept that the client missed, then every event published until
// the client goes or falls behind; and the publishing into the engine's
// ring of kept events.
#pragma once

#include <boost/beast/core.hpp>
#include <memory>
#include <string>

#include "server/enginestate.h"

// Holds a place for a stream among the EVENTSTREAMS; false when none is left.
bool reservestream(httpengine *engine);
// Turns an admitted connection, its place reserved, into an event stream:
// head is the answer's head, to be written first; lasteventid the request's
// Last-Event-ID value; reader who the stream is for (eventreaders), key
// the key it was opened with ("" none).
void openeventstream(httpengine *engine, boost::beast::tcp_stream stream, std::unique_ptr<connectionslot> slot,
                     std::string head, const std::string &lasteventid, std::string reader, std::string key);
