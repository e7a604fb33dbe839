export * from './client';
export { PROVIDER_ENDPOINTS } from './endpoints';
export { signRequestSigV4, type SignRequestInput, type SignedRequest } from './sigv4';
