// The sidebar's label editor is the settings page's, in its small variant.
import { SidebarLabelEditor } from '../../pages/settings/rules/LabelEditor';
import { wireEngines } from '../engines';

wireEngines({ LabelEditor: SidebarLabelEditor });
