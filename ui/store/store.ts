// The page's own database access, on the SQL bridge.
import { openBridgeConnection } from './bridge';
import { createDbAccess } from './db';

const access = createDbAccess(openBridgeConnection);

export const getDb = access.getDb;
export const withTransaction = access.withTransaction;
export const pageDbAccess = access;
