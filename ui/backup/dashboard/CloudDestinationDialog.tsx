// Adds or edits one object-storage destination, and tests the fields as typed.
import { useEffect, useState } from 'react';
import { Button, Modal } from '../../frame/kit';
import type { BackupDestination, BackupDestinationType } from '../backupService';
import { DEFAULT_PREFIX } from '../objectStorage';
import { textOf, useBackupStore } from './backupStore';
import { inputHandlers } from '../../frame/kit/choice';

export interface CloudDestinationDialogProps {
  isOpen: boolean;
  destination: BackupDestination | null;
  onClose: () => void;
}

interface Fields {
  type: Exclude<BackupDestinationType, 'local'>;
  name: string;
  bucketName: string;
  region: string;
  endpointUrl: string;
  accessKeyId: string;
  secretAccessKey: string;
  prefix: string;
  isDefault: boolean;
}

function fieldsOf(d: BackupDestination | null): Fields {
  if (!d)
    return { type: 's3', name: '', bucketName: '', region: 'us-east-1', endpointUrl: '', accessKeyId: '', secretAccessKey: '', prefix: DEFAULT_PREFIX, isDefault: false };
  return {
    type: d.type === 'r2' ? 'r2' : 's3',
    name: d.name,
    bucketName: d.bucketName ?? '',
    region: d.region ?? '',
    endpointUrl: d.endpointUrl ?? '',
    accessKeyId: d.accessKeyId ?? '',
    // Never put back into the field: a blank one keeps the stored key.
    secretAccessKey: '',
    prefix: d.prefix ?? DEFAULT_PREFIX,
    isDefault: d.isDefault,
  };
}

export const STORED_SECRET_HINT = 'A key is stored; leave empty to keep it';

// What is stored (and tested): trimmed, an empty endpoint as none, region and
// prefix defaulted, an empty secret as the one already stored.
function cleaned(f: Fields, storedSecret: string | null) {
  return {
    type: f.type,
    name: f.name.trim(),
    bucketName: f.bucketName.trim(),
    region: f.region.trim() || (f.type === 'r2' ? 'auto' : 'us-east-1'),
    endpointUrl: f.endpointUrl.trim() || null,
    accessKeyId: f.accessKeyId.trim(),
    secretAccessKey: f.secretAccessKey.trim() || storedSecret || '',
    prefix: f.prefix.trim() || DEFAULT_PREFIX,
    isDefault: f.isDefault,
  };
}

const newId = () => `dest_${Date.now()}_${Math.random().toString(36).slice(2, 7)}`;

export function CloudDestinationDialog({ isOpen, destination, onClose }: CloudDestinationDialogProps) {
  const saveDestination = useBackupStore((s) => s.saveDestination);
  const updateDestination = useBackupStore((s) => s.updateDestination);
  const testDestination = useBackupStore((s) => s.testDestination);
  const [f, setF] = useState<Fields>(() => fieldsOf(destination));
  const [error, setError] = useState<string | null>(null);
  const [testText, setTestText] = useState<string | null>(null);
  const [testing, setTesting] = useState(false);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!isOpen) return;
    setF(fieldsOf(destination));
    setError(null);
    setTestText(null);
  }, [isOpen, destination]);

  const put = <K extends keyof Fields>(key: K, value: Fields[K]) => setF((old) => ({ ...old, [key]: value }));
  const chooseType = (type: Fields['type']) =>
    setF((old) => ({
      ...old,
      type,
      region: type === 'r2' && old.region === 'us-east-1' ? 'auto' : type === 's3' && old.region === 'auto' ? 'us-east-1' : old.region,
    }));

  const storedSecret = destination?.secretAccessKey || null;
  const test = async () => {
    const c = cleaned(f, storedSecret);
    if (!c.bucketName || !c.accessKeyId || !c.secretAccessKey) {
      setTestText('Please fill in Bucket Name, Access Key ID, and Secret Key first.');
      return;
    }
    setTesting(true);
    setTestText('Connecting to cloud storage...');
    const temporary = { ...c, id: destination?.id ?? 'temp_test', name: c.name || 'Test Destination' };
    const result = await testDestination(temporary);
    setTestText(result.message);
    setTesting(false);
  };

  const save = async () => {
    const c = cleaned(f, storedSecret);
    if (!c.name) return setError('Destination name is required.');
    if (!c.bucketName) return setError('Bucket name is required.');
    if (!c.accessKeyId || !c.secretAccessKey) return setError('Access Key ID and Secret Access Key are required.');
    setSaving(true);
    setError(null);
    try {
      if (destination) await updateDestination(destination.id, c);
      else await saveDestination({ id: newId(), ...c });
      onClose();
    } catch (e) {
      setError(textOf(e));
    } finally {
      setSaving(false);
    }
  };

  const r2 = f.type === 'r2';
  const input = 'w-full rounded border border-border-primary bg-bg-primary px-2 py-1 text-sm';
  return (
    <Modal isOpen={isOpen} onClose={onClose} width="w-[32rem]" title={destination ? 'Edit Cloud Destination' : 'Add Cloud Storage Destination'}>
      <div className="flex flex-col gap-3 p-4 text-sm" data-dialog="cloud-destination">
        <div>
          <div className="mb-1 font-medium">Provider Type</div>
          <div className="flex gap-2">
            <button type="button" data-type="r2" aria-pressed={r2} onClick={() => chooseType('r2')} className="flex-1 rounded border p-2 text-left">
              <div>Cloudflare R2</div>
              <div className="text-xs text-text-tertiary">Zero egress fees S3 API</div>
            </button>
            <button type="button" data-type="s3" aria-pressed={!r2} onClick={() => chooseType('s3')} className="flex-1 rounded border p-2 text-left">
              <div>AWS S3 / MinIO</div>
              <div className="text-xs text-text-tertiary">Standard S3 compliant storage</div>
            </button>
          </div>
        </div>
        <label>
          Destination Name
          <input className={input} name="name" value={f.name} {...inputHandlers((e) => put('name', e.target.value))} />
        </label>
        <label>
          Bucket Name
          <input className={input} name="bucketName" value={f.bucketName} {...inputHandlers((e) => put('bucketName', e.target.value))} />
        </label>
        <label>
          Region
          <input className={input} name="region" placeholder={r2 ? 'auto' : 'us-east-1'} value={f.region} {...inputHandlers((e) => put('region', e.target.value))} />
        </label>
        <label>
          Endpoint URL {r2 ? '(Cloudflare R2 Endpoint)' : '(Optional for AWS S3)'}
          <input
            className={input}
            name="endpointUrl"
            placeholder={r2 ? 'https://<account-id>.r2.cloudflarestorage.com' : 'https://s3.eu-west-1.amazonaws.com or http://127.0.0.1:9000'}
            value={f.endpointUrl}
            {...inputHandlers((e) => put('endpointUrl', e.target.value))}
          />
        </label>
        {r2 && <p className="text-xs text-text-tertiary">Find your Endpoint URL in Cloudflare Dashboard under R2 Overview.</p>}
        <label>
          Access Key ID
          <input className={input} name="accessKeyId" autoComplete="off" value={f.accessKeyId} {...inputHandlers((e) => put('accessKeyId', e.target.value))} />
        </label>
        <label>
          Secret Access Key
          <input
            className={input}
            name="secretAccessKey"
            type="password"
            autoComplete="off"
            placeholder={storedSecret ? STORED_SECRET_HINT : undefined}
            value={f.secretAccessKey} {...inputHandlers((e) => put('secretAccessKey', e.target.value))} />
        </label>
        <label>
          Remote Prefix / Folder
          <input className={input} name="prefix" value={f.prefix} {...inputHandlers((e) => put('prefix', e.target.value))} />
        </label>
        <label className="flex items-center gap-2">
          <input type="checkbox" name="isDefault" checked={f.isDefault} onChange={(e) => put('isDefault', e.target.checked)} />
          Set as default cloud destination
        </label>
        {testText && <div data-role="test-result">{testText}</div>}
        {error && (
          <div role="alert" className="text-red-600">
            {error}
          </div>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={() => void test()} disabled={testing}>
            {testing ? 'Testing...' : 'Test Connection'}
          </Button>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" onClick={() => void save()} disabled={saving}>
            {saving ? 'Saving...' : destination ? 'Update' : 'Save Destination'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
