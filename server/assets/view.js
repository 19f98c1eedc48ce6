// The players' view of an encounter: the order follows every change.
import { listen } from "./events.js";
import { followencounter } from "./order.js";

listen({ encounter: followencounter });
