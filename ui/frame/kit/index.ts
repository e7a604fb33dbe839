export { Button, type ButtonProps, type ButtonSize, type ButtonVariant } from './Button';
export { choiceHandlers, inputHandlers, type ChoiceHandlers, type FieldHandlers } from './choice';
export { EmptyState, type EmptyStateProps } from './EmptyState';
export {
  EmptyBoxIllustration,
  InboxEmptyIllustration,
  NoAccountIllustration,
  NoResultsIllustration,
  ReadingPaneIllustration,
} from './illustrations';
export { InputDialog, type InputDialogField, type InputDialogProps } from './InputDialog';
export { Modal, type ModalProps } from './Modal';
export { PopupMenu, PopupSubmenu, type MenuItem, type PopupMenuProps, type PopupSubmenuProps } from './PopupMenu';
export { ReadingPaneSkeleton, ThreadListSkeleton, ThreadRowSkeleton } from './Skeletons';
export { TextField, type TextFieldProps } from './TextField';
