// The providers' public HTTPS endpoints, for destinations that name none.
// Path-style requests go to these hosts with the bucket as the first path
// segment.
export type ObjectStoreType = 's3' | 'r2';

export const PROVIDER_ENDPOINTS: Record<ObjectStoreType, (region: string) => string> = {
  // Cloudflare R2: the account's storage host, its first label given in the region field.
  r2: (region) => `https://${region}.r2.cloudflarestorage.com`,
  // AWS S3: the regional endpoint.
  s3: (region) => `https://s3.${region}.amazonaws.com`,
};
