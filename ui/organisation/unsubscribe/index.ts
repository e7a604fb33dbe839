// Unsubscribing from a sender's mail. Loaded on first use: callers import it
// with import().
export { parseUnsubscribeHeaders, type UnsubscribeInfo } from './headers';
export { executeUnsubscribe, type UnsubscribeResult } from './execute';
export {
  getSubscriptions,
  getUnsubscribeStatus,
  recordUnsubscribeAction,
  type SubscriptionRow,
  type UnsubscribeMethod,
  type UnsubscribeStatus,
} from './records';
