// Hosted-mail sign-in as the accounts screens use it. Token renewal is
// defined with the engines, which renew tokens too; the time in whole
// seconds is the engines' clock, so expiry times agree everywhere.
export { GOOGLE_TOKEN_ENDPOINT, refreshGmailToken, type GmailTokenReply } from '../providers/hosted/gmailToken';
export { nowSeconds } from '../providers/clock';
