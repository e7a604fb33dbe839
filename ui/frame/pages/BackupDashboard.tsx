// The page of "/backup": the backup feature's dashboard, given the frame's navigation.
import { BackupDashboard as Dashboard } from '../../backup/dashboard';
import { navigateTo } from '../router/navigation';

export function BackupDashboard() {
  return <Dashboard onNavigate={(view) => void navigateTo(view)} />;
}
